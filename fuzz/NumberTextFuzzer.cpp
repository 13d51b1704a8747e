// Reads arbitrary bytes as a settings field's text with readInteger and readSingle, under the
// "." and "," separators and a two-byte one ("٫", as some locales write it), and traps when
// a property that every reading must keep does not hold:
//   - a single that was read writes as a text that reads back to within one unit of its
//     seventh significant digit and writes again as the same text, except at a power of ten
//     that singles miss, where the second text is the one that stays;
//   - an integer that was read writes as a text that reads back to it, both ways;
//   - an integer and a single read from one text agree to within the integer's rounding;
//   - a text reads the same under any separator once its "." is written as that separator.

#include "NumberText.h"

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace {

void require(bool holds)
{
    if (!holds)
        __builtin_trap();
}

// "1E+28", "-1000", "0.001": one significant digit, a one.
bool isPowerOfTen(std::string_view text)
{
    std::string significant;
    for (const char c : text.substr(0, text.find('E'))) {
        if (c >= '1' && c <= '9')
            significant += c;
    }
    return significant == "1";
}

void checkSingle(const NumberText &numbers, float value)
{
    require(std::isfinite(value));
    const std::string text = numbers.writeSingle(value);
    require(!text.empty());
    const auto back = numbers.readSingle(text);
    require(back.has_value());
    // The text is within half a unit of its seventh digit of the value, and the single read
    // back is no farther from the text than the value, so the two differ by at most one unit
    // of the seventh digit: a millionth of the value, with a little room for the mantissa.
    require(std::abs(*back - value) <= std::abs(value) * 1.2e-6f);

    const std::string again = numbers.writeSingle(*back);
    if (again == text)
        return;
    // The one way a text can change: it is a power of ten that no single holds exactly, and
    // the nearest single lies just below it, where seven digits resolve ten times finer
    // ("1E+28" reads as 9.9999994E+27, written "9.999999E+27"). That text then stays.
    require(isPowerOfTen(text) && std::abs(*back) < std::abs(value));
    const auto settled = numbers.readSingle(again);
    require(settled.has_value() && numbers.writeSingle(*settled) == again);
}

void checkInteger(const NumberText &numbers, std::int16_t value)
{
    const std::string text = numbers.writeInteger(value);
    require(numbers.readInteger(text) == value);
    require(numbers.readSingle(text) == float(value));
}

struct Reading
{
    std::optional<std::int16_t> integer;
    std::optional<float> single;
    bool operator==(const Reading &) const = default;
};

Reading read(const NumberText &numbers, std::string_view text)
{
    const Reading reading{numbers.readInteger(text), numbers.readSingle(text)};
    if (reading.integer)
        checkInteger(numbers, *reading.integer);
    if (reading.single)
        checkSingle(numbers, *reading.single);
    if (reading.integer && reading.single)
        require(std::abs(double(*reading.single) - *reading.integer) <= 0.5 + 1.0 / 256);
    // A single well inside the integers' range is a text the integer reading accepts too.
    if (reading.single && std::abs(*reading.single) < 32000.0f)
        require(reading.integer.has_value());
    return reading;
}

std::string withSeparator(std::string_view text, const std::string &separator)
{
    std::string result;
    for (const char c : text) {
        if (c == '.')
            result += separator;
        else
            result += c;
    }
    return result;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    const std::string_view text(reinterpret_cast<const char *>(data), size);
    static const NumberText point(".");
    static const NumberText comma(",");
    static const NumberText arabic("\u066B");

    const Reading byPoint = read(point, text);
    read(comma, text);
    read(arabic, text);

    // Only a text in which no other separator could be taken for the decimal one.
    if (text.find(',') == std::string_view::npos)
        require(read(comma, withSeparator(text, ",")) == byPoint);
    if (text.find('\xD9') == std::string_view::npos)
        require(read(arabic, withSeparator(text, "\u066B")) == byPoint);
    return 0;
}
