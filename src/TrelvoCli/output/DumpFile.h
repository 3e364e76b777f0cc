#pragma once

#include <Trelvo/receiver/ReceiverConfiguration.h>
#include <istream>
#include <optional>
#include <string>

namespace trelvocli {

// A file written by 'dump --csv', read back for configure --from, also after a spreadsheet
// saved it again (see CsvReader).
class DumpFile
{
public:
    // The one configuration every unit in the file holds, within the window's ranges. Nothing,
    // with the reason in error, when the file cannot be read, is empty, has a line too long,
    // is no dump, holds no units, its units disagree (naming ten of them at most), or a value
    // is out of range.
    static std::optional<ReceiverConfiguration> configuration(const std::string& path,
                                                              std::string& error);
    // The same from a dump's text; messages call it name.
    static std::optional<ReceiverConfiguration>
    configuration(std::istream& text, const std::string& name, std::string& error);
};

} // namespace trelvocli
