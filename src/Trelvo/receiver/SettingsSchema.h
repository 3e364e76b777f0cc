#pragma once

// The window's settings file, which trelvo-cli reads for the port to use: an SQLite file in the
// data folder with one table of parameter and value rows, stamped when written.
namespace SettingsSchema {

constexpr const char* fileName = "settings.ovix";
constexpr const char* table = "basics";
constexpr const char* parameterColumn = "parameter";
constexpr const char* valueColumn = "value";
constexpr const char* stampColumn = "stamp";
// The one parameter: the n of the COMn the receivers hang on.
constexpr const char* comPortKey = "comPort";
constexpr int defaultComPort = 3;

} // namespace SettingsSchema
