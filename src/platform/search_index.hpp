// The Windows Search index through its OLE DB provider (prog id "Search.CollatorDSO"): a data
// source made in-process and initialised, a session, a command holding SQL text, and a
// forward-only rowset read one row at a time through an accessor whose bindings place each
// column's status, length and value in the caller's row buffer.
//
// Stand-in: the index is the real folder tree under the query's scope, read when the command
// runs; see standin/search_index_control.hpp for its faults and README.md for its SQL.
#pragma once

#include <cstddef>
#include <cstdint>
#include <expected>
#include <memory>
#include <span>
#include <string_view>
#include <vector>

#include "platform/com.hpp"

namespace velmoth::platform {

using Hrow = std::uint64_t;
using Haccessor = std::uint64_t;

// Result codes of the provider.
inline constexpr HResult kREGDB_E_CLASSNOTREG = static_cast<HResult>(0x80040154);
inline constexpr HResult kCO_E_CLASSSTRING = static_cast<HResult>(0x800401F3);
inline constexpr HResult kDB_E_ERRORSINCOMMAND = static_cast<HResult>(0x80040E14);
inline constexpr HResult kDB_E_NOCOMMAND = static_cast<HResult>(0x80040E0C);
inline constexpr HResult kDB_E_BADACCESSORHANDLE = static_cast<HResult>(0x80040E00);
inline constexpr HResult kDB_E_BADBINDINFO = static_cast<HResult>(0x80040E08);
inline constexpr HResult kDB_E_BADROWHANDLE = static_cast<HResult>(0x80040E04);
inline constexpr HResult kDB_S_ENDOFROWSET = static_cast<HResult>(0x00040EC6);

// Column status (DBSTATUS, 32 bits at the binding's status offset).
inline constexpr std::uint32_t kDBSTATUS_S_OK = 0;
inline constexpr std::uint32_t kDBSTATUS_S_TRUNCATED = 2;
inline constexpr std::uint32_t kDBSTATUS_S_ISNULL = 3;

inline constexpr std::uint16_t kDBTYPE_WSTR = 130;
inline constexpr std::uint32_t kDBPART_VALUE = 0x1;
inline constexpr std::uint32_t kDBPART_LENGTH = 0x2;
inline constexpr std::uint32_t kDBPART_STATUS = 0x4;
inline constexpr std::uint32_t kDBACCESSOR_ROWDATA = 0x2;
inline constexpr std::uint32_t kDBMEMOWNER_CLIENTOWNED = 0x0;

// One column binding (DBBINDING): where GetData puts the column `ordinal` (from 1) in the row
// buffer. The length (DBLENGTH, 64 bits) is the value's length in bytes without its terminator;
// a DBTYPE_WSTR value is UTF-16 ending with a NUL, cut (status DBSTATUS_S_TRUNCATED) when it
// does not fit `max_length` bytes with its NUL.
struct DbBinding {
  std::size_t ordinal = 0;
  std::size_t value_offset = 0;
  std::size_t length_offset = 0;
  std::size_t status_offset = 0;
  std::size_t max_length = 0;
  std::uint32_t parts = 0;  // DBPART_*
  std::uint32_t mem_owner = kDBMEMOWNER_CLIENTOWNED;
  std::uint16_t type = kDBTYPE_WSTR;
};

// IRowset with IAccessor. Row handles stay valid until released.
class DbRowset {
 public:
  virtual ~DbRowset() = default;
  // IAccessor::CreateAccessor (no status array): DB_E_BADBINDINFO for a binding outside the
  // row size, of another type or owner, or for a column the rowset does not have.
  virtual std::expected<Haccessor, HResult> create_accessor(std::uint32_t flags,
                                                            std::span<const DbBinding> bindings,
                                                            std::size_t row_size) = 0;
  virtual HResult release_accessor(Haccessor accessor) = 0;
  // IRowset::GetNextRows (no chapter, offset 0): at most `count` rows; none at the end of the
  // rowset (DB_S_ENDOFROWSET on Windows).
  virtual std::expected<std::vector<Hrow>, HResult> get_next_rows(std::size_t count) = 0;
  // IRowset::GetData into `row`, which must be the accessor's row size.
  virtual HResult get_data(Hrow row, Haccessor accessor, std::span<std::uint8_t> buffer) = 0;
  virtual HResult release_rows(std::span<const Hrow> rows) = 0;
};

// ICommandText (with ICommand): SQL text with the default dialect (DBGUID_DEFAULT).
class DbCommand {
 public:
  virtual ~DbCommand() = default;
  virtual HResult set_command_text(std::u16string_view text) = 0;
  // ICommand::Execute for IRowset, without parameters or a row count.
  virtual std::expected<std::unique_ptr<DbRowset>, HResult> execute() = 0;
};

// A session (IDBCreateCommand).
class DbSession {
 public:
  virtual ~DbSession() = default;
  virtual std::expected<std::unique_ptr<DbCommand>, HResult> create_command() = 0;
};

// The data source (IDBInitialize with IDBCreateSession).
class DbDataSource {
 public:
  virtual ~DbDataSource() = default;
  virtual HResult initialize() = 0;
  virtual std::expected<std::unique_ptr<DbSession>, HResult> create_session() = 0;
};

// CLSIDFromProgID and CoCreateInstance (in-process server, IDBInitialize): CO_E_CLASSSTRING for
// an unknown prog id, CO_E_NOTINITIALIZED on a thread without COM.
std::expected<std::unique_ptr<DbDataSource>, HResult> create_db_data_source(std::u16string_view prog_id);

}  // namespace velmoth::platform
