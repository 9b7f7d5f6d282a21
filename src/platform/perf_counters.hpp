// Performance counters, in the shape of the PDH calls the program makes (PdhOpenQueryW,
// PdhAddEnglishCounterW, PdhCollectQueryData, PdhGetFormattedCounterArrayW as doubles,
// PdhCloseQuery). Stand-in: only the graphics counters exist ("\GPU Engine(*)\Utilization
// Percentage" and "\GPU Adapter Memory(*)\Dedicated Usage"), read from the same adapters as
// dxgi.hpp; any other path is PDH_CSTATUS_NO_OBJECT.
#pragma once

#include <cstdint>
#include <expected>
#include <string>
#include <string_view>
#include <vector>

namespace velmoth::platform {

using PdhStatus = std::uint32_t;
inline constexpr PdhStatus kPDH_CSTATUS_VALID_DATA = 0x00000000;
inline constexpr PdhStatus kPDH_CSTATUS_NEW_DATA = 0x00000001;
inline constexpr PdhStatus kPDH_CSTATUS_INVALID_DATA = 0xC0000BBA;
inline constexpr PdhStatus kPDH_CSTATUS_NO_OBJECT = 0xC0000BB8;
inline constexpr PdhStatus kPDH_INVALID_HANDLE = 0xC0000BBC;

using PdhQuery = std::uint64_t;
using PdhCounter = std::uint64_t;

// PdhOpenQueryW with no data source.
std::expected<PdhQuery, PdhStatus> pdh_open_query();
// PdhAddEnglishCounterW: a counter path with a wildcard instance, "\Object(*)\Counter".
std::expected<PdhCounter, PdhStatus> pdh_add_english_counter(PdhQuery query, std::string_view path);
// PdhCollectQueryData: takes one reading of every counter of the query.
PdhStatus pdh_collect_query_data(PdhQuery query);

// One instance of a counter array (PDH_FMT_COUNTERVALUE_ITEM_W with PDH_FMT_DOUBLE).
struct PdhItem {
  std::string name;  // the instance name
  PdhStatus status = kPDH_CSTATUS_VALID_DATA;
  double value = 0;
};
// PdhGetFormattedCounterArrayW: every instance's value of the last collection. A rate counter
// has valid data only from the second collection on.
std::expected<std::vector<PdhItem>, PdhStatus> pdh_get_formatted_counter_array(PdhCounter counter);
// PdhCloseQuery: closes the query and its counters.
PdhStatus pdh_close_query(PdhQuery query);

}  // namespace velmoth::platform
