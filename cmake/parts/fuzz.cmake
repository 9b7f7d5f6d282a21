# Fuzz targets, built with clang's libFuzzer when VELMOTH_FUZZ is on:
#   cmake -B build-fuzz -DVELMOTH_FUZZ=ON && ninja -C build-fuzz <name>_fuzz   (the names: velmoth_fuzz_target below)
#   build-fuzz/fuzz/json_fuzz -max_total_time=60 build-fuzz/fuzz/json_corpus
# The program's optimised tree builds with g++ (its sanitizer tree with clang, CMakePresets.json);
# the fuzzed code is kept to the standard library (and nlohmann/json, libsodium, ICU, libpng,
# libjpeg) so that clang compiles it on its own in any tree, with AddressSanitizer and
# UndefinedBehaviorSanitizer. std::expected with GCC 12's library needs clang 16 or later.
# Each target's corpus starts from its committed seeds (tests/fuzz/<name>_seeds), which the
# suite also replays through the same properties.
option(VELMOTH_FUZZ "Build the libFuzzer targets with clang" OFF)
if(VELMOTH_FUZZ)
  find_program(VELMOTH_CLANGXX NAMES clang++-19 clang++-18 clang++-17 clang++-16 clang++ REQUIRED)

  # Each source compiles once into an object of its own (through ccache when CMake uses it), which
  # every target that lists it links: the readers share base's files, and a warm cache rebuilds
  # none of them. Line tables are all the debug information a report needs. The standard and
  # third-party headers the program's libraries precompile (cmake/precompiled.cmake) are
  # precompiled here too, with the same flags, and read by every object: a fifth of their compile.
  # Optimised as libFuzzer advises for the long runs; a tree that only replays the seeds (CI's,
  # CMakePresets.json) compiles them unoptimised, in about 60 % of the time.
  set(VELMOTH_FUZZ_OPT -O1 CACHE STRING "The fuzz objects' optimisation level")
  # GCC 12's library deprecates, in C++23, what its own std::stable_sort calls inside.
  set(VELMOTH_FUZZ_FLAGS -std=c++2b -gline-tables-only ${VELMOTH_FUZZ_OPT} -fsanitize=fuzzer-no-link,address,undefined
      -fno-sanitize-recover=undefined -Wno-deprecated-declarations)
  set(VELMOTH_FUZZ_OBJECTS ${PROJECT_BINARY_DIR}/fuzz/objects)
  set(VELMOTH_FUZZ_PCH ${VELMOTH_FUZZ_OBJECTS}/common.hpp.pch)
  set(pch_text "// Written by cmake/parts/fuzz.cmake: the headers every fuzz object reads precompiled.\n")
  foreach(header IN LISTS VELMOTH_PCH_HEADERS)
    string(APPEND pch_text "#include ${header}\n")
  endforeach()
  file(MAKE_DIRECTORY ${VELMOTH_FUZZ_OBJECTS})
  file(CONFIGURE OUTPUT ${VELMOTH_FUZZ_OBJECTS}/common.hpp CONTENT "${pch_text}")
  add_custom_command(
    OUTPUT ${VELMOTH_FUZZ_PCH}
    COMMAND ${CMAKE_CXX_COMPILER_LAUNCHER} ${VELMOTH_CLANGXX} ${VELMOTH_FUZZ_FLAGS} -Xclang -fno-pch-timestamp
            -x c++-header ${VELMOTH_FUZZ_OBJECTS}/common.hpp -MD -MF ${VELMOTH_FUZZ_PCH}.d -o ${VELMOTH_FUZZ_PCH}
    DEPENDS ${VELMOTH_FUZZ_OBJECTS}/common.hpp
    DEPFILE ${VELMOTH_FUZZ_PCH}.d
    COMMENT "Precompiling the fuzz objects' common headers with clang"
    VERBATIM)
  list(APPEND VELMOTH_FUZZ_FLAGS -I${PROJECT_SOURCE_DIR}/src -I${PROJECT_SOURCE_DIR}/tests/fuzz)

  # The object of one source (defined on first use), in <out>.
  function(velmoth_fuzz_object out source)
    file(RELATIVE_PATH rel ${PROJECT_SOURCE_DIR} ${source})
    set(object ${VELMOTH_FUZZ_OBJECTS}/${rel}.o)
    get_property(known GLOBAL PROPERTY VELMOTH_FUZZ_OBJECT_LIST)
    if(NOT object IN_LIST known)
      set_property(GLOBAL APPEND PROPERTY VELMOTH_FUZZ_OBJECT_LIST ${object})
      get_filename_component(folder ${object} DIRECTORY)
      file(MAKE_DIRECTORY ${folder})
      add_custom_command(
        OUTPUT ${object}
        COMMAND ${CMAKE_CXX_COMPILER_LAUNCHER} ${VELMOTH_CLANGXX} ${VELMOTH_FUZZ_FLAGS}
                -include-pch ${VELMOTH_FUZZ_PCH} -MD -MF ${object}.d -c ${source} -o ${object}
        DEPENDS ${source} ${VELMOTH_FUZZ_PCH}
        DEPFILE ${object}.d
        COMMENT "Compiling ${rel} for the fuzz targets with clang"
        VERBATIM)
    endif()
    set(${out} ${object} PARENT_SCOPE)
  endfunction()

  # velmoth_fuzz_target(<name> SOURCES <files...> SEEDS <folders...> [DEPENDS <headers...>] [LIBS <-l...>])
  # (the headers' changes are also found through the compiler's dependency files)
  function(velmoth_fuzz_target name)
    cmake_parse_arguments(ARG "" "" "SOURCES;SEEDS;DEPENDS;LIBS" ${ARGN})
    set(out ${PROJECT_BINARY_DIR}/fuzz/${name}_fuzz)
    set(corpus ${PROJECT_BINARY_DIR}/fuzz/${name}_corpus)
    set(objects)
    foreach(source IN LISTS ARG_SOURCES)
      velmoth_fuzz_object(object ${source})
      list(APPEND objects ${object})
    endforeach()
    set(copy_seeds)
    foreach(seeds IN LISTS ARG_SEEDS)
      list(APPEND copy_seeds COMMAND ${CMAKE_COMMAND} -E copy_directory ${seeds} ${corpus})
    endforeach()
    add_custom_command(
      OUTPUT ${out}
      COMMAND ${VELMOTH_CLANGXX} -fsanitize=fuzzer,address,undefined ${objects} ${ARG_LIBS} -o ${out}
      COMMAND ${CMAKE_COMMAND} -E make_directory ${corpus}
      ${copy_seeds}
      DEPENDS ${objects} ${ARG_DEPENDS}
      COMMENT "Linking the libFuzzer target ${name}_fuzz"
      VERBATIM)
    add_custom_target(${name}_fuzz DEPENDS ${out})
  endfunction()

  velmoth_fuzz_target(lnk
    SOURCES ${PROJECT_SOURCE_DIR}/tests/fuzz/lnk_fuzz.cpp ${PROJECT_SOURCE_DIR}/src/platform/standin/lnk_format.cpp
    SEEDS ${PROJECT_SOURCE_DIR}/tests/platform/lnk_corpus ${PROJECT_SOURCE_DIR}/tests/fuzz/lnk_seeds
    DEPENDS ${PROJECT_SOURCE_DIR}/src/platform/standin/lnk_format.hpp)
  velmoth_fuzz_target(json
    SOURCES ${PROJECT_SOURCE_DIR}/tests/fuzz/json_fuzz.cpp ${PROJECT_SOURCE_DIR}/src/base/json.cpp
            ${PROJECT_SOURCE_DIR}/src/base/text.cpp
    SEEDS ${PROJECT_SOURCE_DIR}/tests/fuzz/json_seeds
    DEPENDS ${PROJECT_SOURCE_DIR}/src/base/json.hpp ${PROJECT_SOURCE_DIR}/src/base/text.hpp
            ${PROJECT_SOURCE_DIR}/tests/fuzz/json_property.hpp
    LIBS -licuuc)
  velmoth_fuzz_target(page_call
    SOURCES ${PROJECT_SOURCE_DIR}/tests/fuzz/page_call_fuzz.cpp ${PROJECT_SOURCE_DIR}/src/app/bridge_protocol.cpp
            ${PROJECT_SOURCE_DIR}/src/base/json.cpp ${PROJECT_SOURCE_DIR}/src/base/base64.cpp
            ${PROJECT_SOURCE_DIR}/src/base/text.cpp ${PROJECT_SOURCE_DIR}/src/base/js_string.cpp
    SEEDS ${PROJECT_SOURCE_DIR}/tests/fuzz/page_call_seeds
    DEPENDS ${PROJECT_SOURCE_DIR}/src/app/bridge_protocol.hpp ${PROJECT_SOURCE_DIR}/src/base/json.hpp
            ${PROJECT_SOURCE_DIR}/tests/fuzz/page_call_property.hpp
    LIBS -lsodium -licuuc)
  velmoth_fuzz_target(picture
    SOURCES ${PROJECT_SOURCE_DIR}/tests/fuzz/picture_fuzz.cpp ${PROJECT_SOURCE_DIR}/src/platform/standin/picture_files.cpp
    SEEDS ${PROJECT_SOURCE_DIR}/tests/fuzz/picture_seeds
    DEPENDS ${PROJECT_SOURCE_DIR}/src/platform/standin/picture_files.hpp
            ${PROJECT_SOURCE_DIR}/tests/fuzz/picture_property.hpp
    LIBS -lpng -ljpeg)
  velmoth_fuzz_target(tray_record
    SOURCES ${PROJECT_SOURCE_DIR}/tests/fuzz/tray_record_fuzz.cpp ${PROJECT_SOURCE_DIR}/src/tray/tray_record.cpp
            ${PROJECT_SOURCE_DIR}/src/base/text.cpp
    SEEDS ${PROJECT_SOURCE_DIR}/tests/fuzz/tray_record_seeds
    DEPENDS ${PROJECT_SOURCE_DIR}/src/tray/tray_record.hpp ${PROJECT_SOURCE_DIR}/tests/fuzz/tray_record_property.hpp
    LIBS -licuuc)
  velmoth_fuzz_target(dl_report
    SOURCES ${PROJECT_SOURCE_DIR}/tests/fuzz/dl_report_fuzz.cpp ${PROJECT_SOURCE_DIR}/src/signal/signal_request.cpp
            ${PROJECT_SOURCE_DIR}/src/signal/signal_text.cpp ${PROJECT_SOURCE_DIR}/src/base/json.cpp
            ${PROJECT_SOURCE_DIR}/src/base/text.cpp
    SEEDS ${PROJECT_SOURCE_DIR}/tests/fuzz/dl_report_seeds
    DEPENDS ${PROJECT_SOURCE_DIR}/src/signal/signal_request.hpp ${PROJECT_SOURCE_DIR}/src/media/download_progress_reader.hpp
            ${PROJECT_SOURCE_DIR}/tests/fuzz/dl_report_property.hpp
    LIBS -licuuc)
  velmoth_fuzz_target(osd_record
    SOURCES ${PROJECT_SOURCE_DIR}/tests/fuzz/osd_record_fuzz.cpp ${PROJECT_SOURCE_DIR}/src/media/osd_record.cpp
    SEEDS ${PROJECT_SOURCE_DIR}/tests/fuzz/osd_record_seeds
    DEPENDS ${PROJECT_SOURCE_DIR}/src/media/osd_record.hpp ${PROJECT_SOURCE_DIR}/tests/fuzz/osd_record_property.hpp)
  # The jump-list reader: the stand-in's compound-file reader under its structured storage, and
  # the DestList walk.
  velmoth_fuzz_target(jump_list
    SOURCES ${PROJECT_SOURCE_DIR}/tests/fuzz/jump_list_fuzz.cpp ${PROJECT_SOURCE_DIR}/src/apps/jump_list_reader.cpp
            ${PROJECT_SOURCE_DIR}/src/platform/standin/structured_storage.cpp
            ${PROJECT_SOURCE_DIR}/src/platform/standin/compound_file.cpp ${PROJECT_SOURCE_DIR}/src/base/text.cpp
    SEEDS ${PROJECT_SOURCE_DIR}/tests/fuzz/jump_list_seeds
    DEPENDS ${PROJECT_SOURCE_DIR}/src/apps/jump_list_reader.hpp ${PROJECT_SOURCE_DIR}/src/platform/structured_storage.hpp
            ${PROJECT_SOURCE_DIR}/src/platform/standin/compound_file.hpp ${PROJECT_SOURCE_DIR}/tests/fuzz/jump_list_property.hpp
    LIBS -lfmt -licuuc)
  # The agents' settings-file text layer, and the records the relay and the status line make.
  velmoth_fuzz_target(settings_text
    SOURCES ${PROJECT_SOURCE_DIR}/tests/fuzz/settings_text_fuzz.cpp ${PROJECT_SOURCE_DIR}/src/agents/settings_text.cpp
            ${PROJECT_SOURCE_DIR}/src/base/json.cpp ${PROJECT_SOURCE_DIR}/src/base/text.cpp
    SEEDS ${PROJECT_SOURCE_DIR}/tests/fuzz/settings_text_seeds
    DEPENDS ${PROJECT_SOURCE_DIR}/src/agents/settings_text.hpp ${PROJECT_SOURCE_DIR}/tests/fuzz/settings_text_property.hpp
    LIBS -licuuc)
  velmoth_fuzz_target(event_records
    SOURCES ${PROJECT_SOURCE_DIR}/tests/fuzz/event_records_fuzz.cpp ${PROJECT_SOURCE_DIR}/src/agents/event_records.cpp
            ${PROJECT_SOURCE_DIR}/src/base/json.cpp ${PROJECT_SOURCE_DIR}/src/base/text.cpp
    SEEDS ${PROJECT_SOURCE_DIR}/tests/fuzz/event_records_seeds
    DEPENDS ${PROJECT_SOURCE_DIR}/src/agents/event_records.hpp ${PROJECT_SOURCE_DIR}/tests/fuzz/event_records_property.hpp
    LIBS -licuuc)
  # The agent session readers: Claude Code and Codex tails and heads, hook lines, the session index.
  velmoth_fuzz_target(transcript
    SOURCES ${PROJECT_SOURCE_DIR}/tests/fuzz/transcript_fuzz.cpp ${PROJECT_SOURCE_DIR}/src/agents/claude_transcript.cpp
            ${PROJECT_SOURCE_DIR}/src/agents/codex_rollout.cpp ${PROJECT_SOURCE_DIR}/src/agents/activity_text.cpp
            ${PROJECT_SOURCE_DIR}/src/agents/process_paths.cpp ${PROJECT_SOURCE_DIR}/src/base/json.cpp
            ${PROJECT_SOURCE_DIR}/src/base/text.cpp ${PROJECT_SOURCE_DIR}/src/base/full_case.cpp
    SEEDS ${PROJECT_SOURCE_DIR}/tests/fuzz/transcript_seeds
    DEPENDS ${PROJECT_SOURCE_DIR}/src/agents/transcripts.hpp ${PROJECT_SOURCE_DIR}/tests/fuzz/transcript_property.hpp
    LIBS -licuuc)
  # The calendar's ICS reader: content lines, zones, events, recurrence and records.
  velmoth_fuzz_target(ics
    SOURCES ${PROJECT_SOURCE_DIR}/tests/fuzz/ics_fuzz.cpp ${PROJECT_SOURCE_DIR}/src/day/ics_reader.cpp
            ${PROJECT_SOURCE_DIR}/src/day/ics_expand.cpp ${PROJECT_SOURCE_DIR}/src/day/cal_event.cpp
            ${PROJECT_SOURCE_DIR}/src/day/zone.cpp ${PROJECT_SOURCE_DIR}/src/base/text.cpp
            ${PROJECT_SOURCE_DIR}/src/base/json.cpp ${PROJECT_SOURCE_DIR}/src/base/full_case.cpp
    SEEDS ${PROJECT_SOURCE_DIR}/tests/fuzz/ics_seeds
    DEPENDS ${PROJECT_SOURCE_DIR}/src/day/ics.hpp ${PROJECT_SOURCE_DIR}/src/day/ics_reader.hpp
            ${PROJECT_SOURCE_DIR}/src/day/zone.hpp ${PROJECT_SOURCE_DIR}/tests/fuzz/ics_property.hpp
    LIBS -licui18n -licuuc)
  velmoth_fuzz_target(usage_readers
    SOURCES ${PROJECT_SOURCE_DIR}/tests/fuzz/usage_readers_fuzz.cpp ${PROJECT_SOURCE_DIR}/src/services/codex_lines.cpp
            ${PROJECT_SOURCE_DIR}/src/services/claude_history.cpp ${PROJECT_SOURCE_DIR}/src/services/ai_settings_text.cpp
            ${PROJECT_SOURCE_DIR}/src/base/json.cpp ${PROJECT_SOURCE_DIR}/src/base/text.cpp
    SEEDS ${PROJECT_SOURCE_DIR}/tests/fuzz/usage_readers_seeds
    DEPENDS ${PROJECT_SOURCE_DIR}/src/services/codex_usage.hpp ${PROJECT_SOURCE_DIR}/src/services/claude_usage.hpp
            ${PROJECT_SOURCE_DIR}/src/services/ai_settings.hpp ${PROJECT_SOURCE_DIR}/tests/fuzz/usage_readers_property.hpp
    LIBS -licuuc)
  # The weather services' replies: the forecast reduction, the geocoding pick, air quality and
  # IP geolocation.
  velmoth_fuzz_target(weather_reply
    SOURCES ${PROJECT_SOURCE_DIR}/tests/fuzz/weather_reply_fuzz.cpp ${PROJECT_SOURCE_DIR}/src/day/weather_reply.cpp
            ${PROJECT_SOURCE_DIR}/src/day/weather_readers.cpp ${PROJECT_SOURCE_DIR}/src/base/json.cpp
            ${PROJECT_SOURCE_DIR}/src/base/text.cpp
    SEEDS ${PROJECT_SOURCE_DIR}/tests/fuzz/weather_reply_seeds
    DEPENDS ${PROJECT_SOURCE_DIR}/src/day/weather_reply.hpp ${PROJECT_SOURCE_DIR}/src/day/weather_readers.hpp
            ${PROJECT_SOURCE_DIR}/tests/fuzz/weather_reply_property.hpp
    LIBS -licuuc)
  # The screen-time day file reader and writer.
  velmoth_fuzz_target(screen_day
    SOURCES ${PROJECT_SOURCE_DIR}/tests/fuzz/screen_day_fuzz.cpp ${PROJECT_SOURCE_DIR}/src/day/screen_day_text.cpp
            ${PROJECT_SOURCE_DIR}/src/day/zone.cpp ${PROJECT_SOURCE_DIR}/src/base/json.cpp
            ${PROJECT_SOURCE_DIR}/src/base/text.cpp
    SEEDS ${PROJECT_SOURCE_DIR}/tests/fuzz/screen_day_seeds
    DEPENDS ${PROJECT_SOURCE_DIR}/src/day/screen_time_day.hpp ${PROJECT_SOURCE_DIR}/tests/fuzz/screen_day_property.hpp
    LIBS -lfmt -licui18n -licuuc)
  # The signal channel's request frames (with shelf and download bodies) and the client's reply reader.
  velmoth_fuzz_target(signal_frame
    SOURCES ${PROJECT_SOURCE_DIR}/tests/fuzz/signal_frame_fuzz.cpp ${PROJECT_SOURCE_DIR}/src/signal/signal_request.cpp
            ${PROJECT_SOURCE_DIR}/src/signal/signal_text.cpp ${PROJECT_SOURCE_DIR}/src/base/json.cpp
            ${PROJECT_SOURCE_DIR}/src/base/text.cpp
    SEEDS ${PROJECT_SOURCE_DIR}/tests/fuzz/signal_frame_seeds
    DEPENDS ${PROJECT_SOURCE_DIR}/src/signal/signal_request.hpp ${PROJECT_SOURCE_DIR}/tests/fuzz/signal_frame_property.hpp
    LIBS -licuuc)
  # The Google sign-in's and calendar pass's readers: loopback request, token, list and events replies.
  velmoth_fuzz_target(oauth_reply
    SOURCES ${PROJECT_SOURCE_DIR}/tests/fuzz/oauth_reply_fuzz.cpp ${PROJECT_SOURCE_DIR}/src/day/gcal_replies.cpp
            ${PROJECT_SOURCE_DIR}/src/day/cal_event.cpp ${PROJECT_SOURCE_DIR}/src/day/cal_links.cpp
            ${PROJECT_SOURCE_DIR}/src/day/zone.cpp ${PROJECT_SOURCE_DIR}/src/base/text.cpp
            ${PROJECT_SOURCE_DIR}/src/base/json.cpp ${PROJECT_SOURCE_DIR}/src/base/full_case.cpp
    SEEDS ${PROJECT_SOURCE_DIR}/tests/fuzz/oauth_reply_seeds
    DEPENDS ${PROJECT_SOURCE_DIR}/src/day/gcal_google.hpp ${PROJECT_SOURCE_DIR}/src/day/gcal_loopback.hpp
            ${PROJECT_SOURCE_DIR}/tests/fuzz/oauth_reply_property.hpp
    LIBS -licui18n -licuuc)
  velmoth_fuzz_target(shelf_record
    SOURCES ${PROJECT_SOURCE_DIR}/tests/fuzz/shelf_record_fuzz.cpp ${PROJECT_SOURCE_DIR}/src/shelf/shelf_record.cpp
            ${PROJECT_SOURCE_DIR}/src/base/json.cpp ${PROJECT_SOURCE_DIR}/src/base/text.cpp
    SEEDS ${PROJECT_SOURCE_DIR}/tests/fuzz/shelf_record_seeds
    DEPENDS ${PROJECT_SOURCE_DIR}/src/shelf/shelf_record.hpp ${PROJECT_SOURCE_DIR}/tests/fuzz/shelf_record_property.hpp
    LIBS -licuuc)
  # The masking of problem-report lines.
  velmoth_fuzz_target(report_mask
    SOURCES ${PROJECT_SOURCE_DIR}/tests/fuzz/report_mask_fuzz.cpp ${PROJECT_SOURCE_DIR}/src/maint/report_mask.cpp
            ${PROJECT_SOURCE_DIR}/src/base/text.cpp
    SEEDS ${PROJECT_SOURCE_DIR}/tests/fuzz/report_mask_seeds
    DEPENDS ${PROJECT_SOURCE_DIR}/src/maint/report_mask.hpp ${PROJECT_SOURCE_DIR}/tests/fuzz/report_mask_property.hpp
    LIBS -licuuc)
  # The release check: minisign keys and signatures, base64 fields, update-attempt records.
  velmoth_fuzz_target(release_check
    SOURCES ${PROJECT_SOURCE_DIR}/tests/fuzz/release_check_fuzz.cpp ${PROJECT_SOURCE_DIR}/src/maint/release_check.cpp
            ${PROJECT_SOURCE_DIR}/src/maint/semver.cpp ${PROJECT_SOURCE_DIR}/src/maint/update_attempt.cpp
            ${PROJECT_SOURCE_DIR}/src/base/base64.cpp ${PROJECT_SOURCE_DIR}/src/base/text.cpp
    SEEDS ${PROJECT_SOURCE_DIR}/tests/fuzz/release_check_seeds
    DEPENDS ${PROJECT_SOURCE_DIR}/src/maint/release_check.hpp ${PROJECT_SOURCE_DIR}/src/maint/update_attempt.hpp
            ${PROJECT_SOURCE_DIR}/tests/fuzz/release_check_property.hpp
    LIBS -lsodium -licuuc)
  # The permission hook's asks and activity requests over any hook input.
  velmoth_fuzz_target(permission_hook
    SOURCES ${PROJECT_SOURCE_DIR}/tests/fuzz/permission_hook_fuzz.cpp ${PROJECT_SOURCE_DIR}/src/agents/permission_hook.cpp
            ${PROJECT_SOURCE_DIR}/src/signal/signal_request.cpp ${PROJECT_SOURCE_DIR}/src/signal/signal_text.cpp
            ${PROJECT_SOURCE_DIR}/src/base/json.cpp ${PROJECT_SOURCE_DIR}/src/base/text.cpp
    SEEDS ${PROJECT_SOURCE_DIR}/tests/fuzz/permission_hook_seeds
    DEPENDS ${PROJECT_SOURCE_DIR}/src/agents/permission_hook.hpp ${PROJECT_SOURCE_DIR}/tests/fuzz/permission_hook_property.hpp
    LIBS -licuuc)
  # Claude Code's session files, read to find an agent's process.
  velmoth_fuzz_target(session_file
    SOURCES ${PROJECT_SOURCE_DIR}/tests/fuzz/session_file_fuzz.cpp ${PROJECT_SOURCE_DIR}/src/agents/session_file.cpp
            ${PROJECT_SOURCE_DIR}/src/base/json.cpp ${PROJECT_SOURCE_DIR}/src/base/text.cpp
            ${PROJECT_SOURCE_DIR}/src/base/full_case.cpp
    SEEDS ${PROJECT_SOURCE_DIR}/tests/fuzz/session_file_seeds
    DEPENDS ${PROJECT_SOURCE_DIR}/src/agents/session_file.hpp ${PROJECT_SOURCE_DIR}/tests/fuzz/session_file_property.hpp
    LIBS -licuuc)
  # What the clipboard history reads from other programs and from its index.
  velmoth_fuzz_target(clip_input
    SOURCES ${PROJECT_SOURCE_DIR}/tests/fuzz/clip_input_fuzz.cpp ${PROJECT_SOURCE_DIR}/src/shelf/clip_formats.cpp
            ${PROJECT_SOURCE_DIR}/src/shelf/clip_index.cpp ${PROJECT_SOURCE_DIR}/src/shelf/shelf_record.cpp
            ${PROJECT_SOURCE_DIR}/src/base/json.cpp ${PROJECT_SOURCE_DIR}/src/base/text.cpp
            ${PROJECT_SOURCE_DIR}/src/base/png.cpp
    SEEDS ${PROJECT_SOURCE_DIR}/tests/fuzz/clip_input_seeds
    DEPENDS ${PROJECT_SOURCE_DIR}/src/shelf/clip_formats.hpp ${PROJECT_SOURCE_DIR}/src/shelf/clip_index.hpp
            ${PROJECT_SOURCE_DIR}/tests/fuzz/clip_input_property.hpp
    LIBS -licuuc -lpng)
  # The texts the service code reads: hosts.yml, .claude.json, the GitHub CLI's output, GitHub's
  # answers, pasted keys, Gemini model ids.
  velmoth_fuzz_target(connect_readers
    SOURCES ${PROJECT_SOURCE_DIR}/tests/fuzz/connect_readers_fuzz.cpp ${PROJECT_SOURCE_DIR}/src/services/service_readers.cpp
            ${PROJECT_SOURCE_DIR}/src/base/json.cpp ${PROJECT_SOURCE_DIR}/src/base/text.cpp
            ${PROJECT_SOURCE_DIR}/src/services/spend_file.cpp ${PROJECT_SOURCE_DIR}/src/services/trading_day.cpp
            ${PROJECT_SOURCE_DIR}/src/base/siphash.cpp
    SEEDS ${PROJECT_SOURCE_DIR}/tests/fuzz/connect_readers_seeds
    DEPENDS ${PROJECT_SOURCE_DIR}/src/services/service_readers.hpp
            ${PROJECT_SOURCE_DIR}/src/services/spend.hpp ${PROJECT_SOURCE_DIR}/src/services/trading.hpp
            ${PROJECT_SOURCE_DIR}/tests/fuzz/connect_readers_property.hpp
    LIBS -licuuc -lfmt)
endif()
if(VELMOTH_FUZZ)
  # The terminal's cut of console output at character boundaries and its Git file readers.
  velmoth_fuzz_target(terminal_text
    SOURCES ${PROJECT_SOURCE_DIR}/tests/fuzz/terminal_text_fuzz.cpp ${PROJECT_SOURCE_DIR}/src/terminal/utf8_cut.cpp
            ${PROJECT_SOURCE_DIR}/src/terminal/git_head.cpp ${PROJECT_SOURCE_DIR}/src/base/text.cpp
    SEEDS ${PROJECT_SOURCE_DIR}/tests/fuzz/terminal_text_seeds
    DEPENDS ${PROJECT_SOURCE_DIR}/src/terminal/utf8_cut.hpp ${PROJECT_SOURCE_DIR}/src/terminal/git_head.hpp
            ${PROJECT_SOURCE_DIR}/tests/fuzz/terminal_text_property.hpp
    LIBS -licuuc)
  # The browser host's loop over an in-memory folder: frames, messages, base64 and sniffing.
  velmoth_fuzz_target(browser_host
    SOURCES ${PROJECT_SOURCE_DIR}/tests/fuzz/browser_host_fuzz.cpp ${PROJECT_SOURCE_DIR}/src/shelf/browser_host.cpp
            ${PROJECT_SOURCE_DIR}/src/shelf/shelf_record.cpp ${PROJECT_SOURCE_DIR}/src/base/base64.cpp
            ${PROJECT_SOURCE_DIR}/src/base/json.cpp ${PROJECT_SOURCE_DIR}/src/base/text.cpp
            ${PROJECT_SOURCE_DIR}/src/base/full_case.cpp
    SEEDS ${PROJECT_SOURCE_DIR}/tests/fuzz/browser_host_seeds
    DEPENDS ${PROJECT_SOURCE_DIR}/src/shelf/browser_host.hpp
    LIBS -lsodium -licuuc -lfmt)
endif()
