/*
 * Fills the caller's one command table by handing it by reference to seven installers in turn; a
 * group dropped from the list would get no handlers from here.
 */
#include "apps/apps_commands.hpp"

#include "apps/app_catalogue.hpp"
#include "apps/app_icons.hpp"
#include "apps/recent_files.hpp"
#include "apps/recent_for_app.hpp"
#include "apps/search_files.hpp"
#include "apps/taskbar_pins.hpp"
#include "apps/virtual_desktops.hpp"

namespace velmoth {

void install_apps_commands(CommandHandlers& h) {
  install_pin_commands(h);
  install_catalogue_commands(h);
  install_vdesk_commands(h);
  install_icon_commands(h);
  install_recent_files_commands(h);
  install_recent_for_app_commands(h);
  install_search_commands(h);
}

}  // namespace velmoth
