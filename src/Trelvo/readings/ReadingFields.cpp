#include <Trelvo/readings/ReadingFields.h>

namespace trelvo {

const std::vector<ReadingFields::Field>& ReadingFields::all()
{
    static const std::vector<Field> fields = {
        {"time", Kind::Time},         {"unit", Kind::Number},       {"sensor0", Kind::Number},
        {"sensor1", Kind::Number},    {"sensor2", Kind::Number},    {"sensor3", Kind::Number},
        {"sensor0avg", Kind::Number}, {"sensor1avg", Kind::Number}, {"sensor2avg", Kind::Number},
        {"sensor3avg", Kind::Number}, {"scale", Kind::Number},      {"offset", Kind::Number},
        {"pulseWidth", Kind::Number}, {"deadTime", Kind::Number},   {"online", Kind::Flag},
        {"lastSeen", Kind::Time},     {"answers", Kind::Number},    {"retries", Kind::Number},
        {"timeOuts", Kind::Number}};
    return fields;
}

std::vector<std::string> ReadingFields::names()
{
    std::vector<std::string> names;
    for (const Field& field : all())
        names.emplace_back(field.name);
    return names;
}

} // namespace trelvo
