#include "recorder/options.h"

#include <filesystem>

#include "base/names.h"
#include "platform/text/message.h"

namespace recorder {

std::vector<base::Option> option_table(Options& into) {
  std::vector<base::Option> table = sensor::sensor_options(into.sensor);
  // --records may stand alone (the default records folder) or name one.
  table.push_back({.name = "records",
                   .value = base::Option::Value::optional,
                   .value_name = "DIR",
                   .help = "save the record in DIR, or without DIR in DRIVE_C/vexa/records, instead of the "
                           "current folder",
                   .take = [&into](const std::optional<std::string>& value) -> base::Result<void> {
                     if (value && value->empty()) {
                       return base::Error::from_text("option '--records' needs a non-empty value");
                     }
                     into.records = value.value_or("");
                     return {};
                   }});
  return table;
}

base::Result<void> check_records(const Options& options) {
  namespace fs = std::filesystem;
  std::error_code ec;
  if (!options.records || options.records->empty() || fs::is_directory(*options.records, ec)) return {};
  // Named in full, as every path of a record is.
  const std::string shown = platform::printable_name(base::full_path(*options.records));
  return base::Error::from_text(fs::exists(*options.records, ec)
                                    ? "--records: '" + shown + "' is not a folder"
                                    : "--records: the folder '" + shown + "' does not exist");
}

}  // namespace recorder
