/*
 * Turns parameter maps into JSON text, parses parameter files back into maps, and compares values
 * at the precision the drive keeps. Reading runs from readParameterFile to parseParameterFile,
 * which chooses the JSON form when a quote follows the opening brace and the plain `id: value`
 * form otherwise. Both forms walk the text with a line-counting Scanner, stop at the first fault,
 * and mark each parameter in a `seen` vector parallel to parameterDefaults(). Both end in whole(),
 * so a parse gives either a complete map or one error, never a partial map.
 */
#include "motor/parameter_file.h"

#include <charconv>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <limits>
#include <memory>
#include <system_error>
#include <utility>

#include "base/localizations.h"
#include "base/regular_file.h"
#include "base/text_forms.h"
#include "records/debug_logger.h"

namespace rovanta {

namespace {

// Offending text is quoted in messages at most this long, so a binary file makes a short line.
constexpr std::size_t kQuotedLength = 32;

std::string quoted(std::string_view text) {
    return quotedFileText(text, kQuotedLength);
}

// Line ends count as blanks, so an entry may be spread over several lines.
bool isBlank(char c) {
    return c == ' ' || c == '\t' || c == '\r' || c == '\n';
}

// The result points into the caller's text and is valid only as long as that text is. Text of
// nothing but blanks comes back empty.
std::string_view trimmed(std::string_view text) {
    while (!text.empty() && isBlank(text.front())) text.remove_prefix(1);
    while (!text.empty() && isBlank(text.back())) text.remove_suffix(1);
    return text;
}

// Walks the text once, counting lines.
class Scanner {
public:
    // Keeps a view and no copy, so the text must outlive the scanner and the pieces until()
    // returns. Copying a scanner is cheap and leaves the original's position alone, which
    // parseParameterFile uses to look ahead.
    explicit Scanner(std::string_view text) : _text(text) {}

    void skipBlanks() {
        while (_at < _text.size() && isBlank(_text[_at])) advance();
    }
    [[nodiscard]] bool atEnd() const { return _at >= _text.size(); }
    // Neither this nor advance() checks for the end, so callers must have ruled out atEnd() first.
    [[nodiscard]] char peek() const { return _text[_at]; }
    [[nodiscard]] int line() const { return _line; }
    void advance() {
        // Counted as the newline is passed, so line() is the line of the next unread character. CR
        // LF counts once, and a lone CR does not count.
        if (_text[_at] == '\n')
            ++_line;
        ++_at;
    }
    // The text up to (not including) the first of `stops`, or to the end.
    std::string_view until(std::string_view stops) {
        // The stop character stays unread for the caller to peek at. Reaching the end of the text
        // also returns the piece, so callers ask atEnd() to tell the two apart.
        const std::size_t from = _at;
        while (_at < _text.size() && stops.find(_text[_at]) == std::string_view::npos) advance();
        return _text.substr(from, _at - from);
    }

private:
    std::string_view _text;
    std::size_t _at = 0;
    int _line = 1;
};

ParameterFileParse refused(ParameterFileFault fault, int line, int id = -1, std::string text = {}) {
    ParameterFileParse parse;
    parse.error = ParameterFileError{fault, line, id, std::move(text)};
    return parse;
}

// Gives the index into `seen`. Ids are searched for and not used as indexes, so they need not run
// from 0 without gaps.
std::optional<std::size_t> positionOf(int id) {
    const auto& table = parameterDefaults();
    for (std::size_t i = 0; i < table.size(); ++i)
        if (table[i].id == id)
            return i;
    return std::nullopt;
}

// A value as the drive keeps it: reals become the float nearest them. Values no float holds stay
// as they are, so they still differ from every value the drive can send back.
double atDrivePrecision(double value) {
    // The range is tested before the cast because converting a double beyond the range of float is
    // undefined behaviour. NaN fails the test too and is returned unchanged.
    return std::fabs(value) <= std::numeric_limits<float>::max()
               ? static_cast<double>(static_cast<float>(value))
               : value;
}

// The whole set, or the names it lacks.
ParameterFileParse whole(ParameterMap values, const std::vector<bool>& seen) {
    std::string missing;
    // Index i means the same parameter in `seen` and in the defaults table, so the missing names
    // are listed in table order.
    for (std::size_t i = 0; i < seen.size(); ++i) {
        if (seen[i])
            continue;
        missing += (missing.empty() ? "" : ", ") + paramName(parameterDefaults()[i].id);
    }
    if (!missing.empty())
        return refused(ParameterFileFault::missing, 0, -1, missing);
    ParameterFileParse parse;
    parse.values = std::move(values);
    return parse;
}

bool isDigit(char c) {
    return c >= '0' && c <= '9';
}

// JSON's number: -?(0|[1-9][0-9]*)(.[0-9]+)?([eE][+-]?[0-9]+)?
bool isJsonNumber(std::string_view t) {
    std::size_t i = 0;
    auto digits = [&] {
        // Moves i over a run of digits and fails on an empty run, which is what refuses "1." and
        // "1e".
        const std::size_t from = i;
        while (i < t.size() && isDigit(t[i])) ++i;
        return i > from;
    };
    if (i < t.size() && t[i] == '-')
        ++i;
    // A leading 0 must stand alone: in "012" i stops at 1, no fraction or exponent follows, and
    // the final comparison with the length of 3 refuses the text.
    if (i < t.size() && t[i] == '0')
        ++i;
    else if (!digits())
        return false;
    if (i < t.size() && t[i] == '.') {
        ++i;
        if (!digits())
            return false;
    }
    if (i < t.size() && (t[i] == 'e' || t[i] == 'E')) {
        ++i;
        if (i < t.size() && (t[i] == '+' || t[i] == '-'))
            ++i;
        if (!digits())
            return false;
    }
    return i == t.size();
}

// A JSON string from its opening quote; nothing when the text ends inside it or it holds a raw
// control character. Escapes of characters beyond ASCII become '?': no parameter name has one.
std::optional<std::string> jsonString(Scanner& in, bool& ended) {
    // Failure comes in two kinds. `ended` is set when the text runs out inside the string, which
    // the caller reports as a missing closing brace; it stays false for a malformed string, which
    // is reported as a bad name.
    in.advance();  // the opening quote
    std::string out;
    while (!in.atEnd()) {
        const char c = in.peek();
        in.advance();
        if (c == '"')
            return out;
        // The cast is needed where char is signed: the bytes of UTF-8 characters would be negative
        // there and be taken for control characters.
        if (static_cast<unsigned char>(c) < 0x20)
            return std::nullopt;
        if (c != '\\') {
            out.push_back(c);
            continue;
        }
        if (in.atEnd())
            break;
        const char e = in.peek();
        in.advance();
        switch (e) {
            case '"':
            case '\\':
            case '/':
                out.push_back(e);
                break;
            case 'b':
            case 'f':
            case 'n':
            case 'r':
            case 't':
                // These escapes are valid JSON, so the string is not refused; a '?' is stored in
                // place of the control character.
                out.push_back('?');
                break;
            case 'u': {
                unsigned code = 0;
                for (int k = 0; k < 4; ++k) {
                    if (in.atEnd()) {
                        ended = true;
                        return std::nullopt;
                    }
                    const char h = in.peek();
                    in.advance();
                    const int v = isDigit(h)               ? h - '0'
                                  : (h >= 'a' && h <= 'f') ? h - 'a' + 10
                                  : (h >= 'A' && h <= 'F') ? h - 'A' + 10
                                                           : -1;
                    if (v < 0)
                        return std::nullopt;
                    code = code * 16 + static_cast<unsigned>(v);
                }
                // Only printable ASCII is kept. A character written as a surrogate pair is two
                // escapes and so becomes two '?'.
                out.push_back(code >= 0x20 && code < 0x7F ? static_cast<char>(code) : '?');
                break;
            }
            default:
                return std::nullopt;
        }
    }
    ended = true;
    return std::nullopt;
}

// The match is exact, including upper and lower case.
std::optional<int> idOfName(std::string_view name) {
    for (const ParameterDefault& p : parameterDefaults())
        if (name == p.name)
            return p.id;
    return std::nullopt;
}

// The JSON form, from just after its "{".
ParameterFileParse parseParameterJson(Scanner& in) {
    using F = ParameterFileFault;
    ParameterMap values;
    std::vector<bool> seen(parameterDefaults().size(), false);
    in.skipBlanks();
    // An empty map is well formed at this point; whole() then refuses it with the names of the
    // parameters it lacks.
    if (!in.atEnd() && in.peek() == '}') {
        in.advance();
    } else {
        for (;;) {
            in.skipBlanks();
            // Taken before anything is scanned, because until() can run across line ends and the
            // message should name the line where the entry starts.
            const int keyLine = in.line();
            if (in.atEnd())
                return refused(F::noClosingBrace, in.line());
            if (in.peek() != '"')
                return refused(F::notAName, keyLine, -1, quoted(trimmed(in.until(":,}"))));
            bool ended = false;
            const auto name = jsonString(in, ended);
            if (ended)
                return refused(F::noClosingBrace, in.line());
            if (!name)
                return refused(F::notAName, keyLine, -1, quoted(trimmed(in.until(":,}"))));
            in.skipBlanks();
            if (in.atEnd())
                return refused(F::noClosingBrace, in.line());
            if (in.peek() != ':')
                return refused(F::notAName, keyLine, -1, quoted(std::string_view(*name)));
            in.advance();
            const auto id = idOfName(*name);
            if (!id)
                return refused(F::unknownName, keyLine, -1, quoted(std::string_view(*name)));
            // The id came from the same table that positionOf() searches, so there is a position
            // to dereference.
            const std::size_t position = *positionOf(*id);
            if (seen[position])
                return refused(F::repeatedId, keyLine, *id, *name);
            seen[position] = true;

            in.skipBlanks();
            const int valueLine = in.line();
            // Blanks end a JSON value, unlike in the plain form. For "5 6," the value is 5, and
            // the 6 is then refused where a separator is expected.
            const std::string_view valueText = in.until(",} \t\r\n");
            // Checked before the value itself, so a file cut off inside a number is reported as
            // lacking its brace and not as holding a bad number.
            if (in.atEnd())
                return refused(F::noClosingBrace, in.line());
            // The stricter JSON syntax is tested first: 012, null or a number in quotes is refused
            // as notANumber without reaching parseParameterValue.
            const ParameterParse value =
                isJsonNumber(valueText)
                    ? parseParameterValue(*id, valueText)
                    : ParameterParse{std::nullopt, ParameterRefusal::notANumber};
            // Must come before the next test, which reports whatever else yields no value as
            // notANumber.
            if (value.refusal == ParameterRefusal::outOfRange)
                return refused(F::outOfRange, valueLine, *id, quoted(valueText));
            if (!value.value)
                return refused(F::notANumber, valueLine, *id, quoted(valueText));
            values.set(*id, *value.value);

            in.skipBlanks();
            if (in.atEnd())
                return refused(F::noClosingBrace, in.line());
            const char separator = in.peek();
            if (separator != ',' && separator != '}')
                return refused(F::notAName, in.line(), -1, quoted(trimmed(in.until(",}"))));
            in.advance();
            // After a comma the loop expects another name, so a trailing comma before the brace is
            // refused as notAName.
            if (separator == '}')
                break;
        }
    }
    in.skipBlanks();
    if (!in.atEnd())
        return refused(F::textAfterMap, in.line());
    return whole(std::move(values), seen);
}

}  // namespace

std::string parameterJsonText(const ParameterMap& parameters) {
    std::string out = "{\n";
    // Counts the entries still to write, because JSON allows no comma after the last. With two
    // entries it drops to 1 and adds a comma, then to 0 and adds only the line end.
    std::size_t left = parameters.size();
    for (const auto& [id, value] : parameters) {
        // JSON has no form for NaN or infinity, so these become null. Reading such a file back is
        // refused at that entry, since null is not a number.
        const bool finite = std::isfinite(toDouble(value));
        out += "  \"" + paramName(id) + "\": " + (finite ? parameterText(value) : "null") +
               (--left > 0 ? ",\n" : "\n");
    }
    return out + "}\n";
}

ParameterFileParse parseParameterFile(std::string_view text) {
    // A byte order mark left by an editor is no part of the map.
    if (text.starts_with("\xEF\xBB\xBF"))
        text.remove_prefix(3);
    Scanner in(text);
    in.skipBlanks();
    if (in.atEnd() || in.peek() != '{')
        return refused(ParameterFileFault::notAMap, in.line());
    in.advance();
    // A quoted key after the brace: the JSON form.
    {
        // Looks ahead on a copy, so `in` still stands just behind the brace for either form. An
        // empty map has no quote here and is handled by the plain form below.
        Scanner ahead = in;
        ahead.skipBlanks();
        if (!ahead.atEnd() && ahead.peek() == '"')
            return parseParameterJson(in);
    }

    ParameterMap values;
    std::vector<bool> seen(parameterDefaults().size(), false);
    in.skipBlanks();
    if (!in.atEnd() && in.peek() == '}') {
        in.advance();
    } else {
        for (;;) {
            in.skipBlanks();
            const int keyLine = in.line();
            const std::string_view key = trimmed(in.until(":,}"));
            if (in.atEnd())
                return refused(ParameterFileFault::noClosingBrace, in.line());
            // Refuses an entry whose comma or brace comes before any colon, and one with nothing
            // before its colon. A trailing comma ends here as well, as the key after it is empty.
            // The digit test below relies on the key not being empty.
            if (in.peek() != ':' || key.empty())
                return refused(ParameterFileFault::notAnEntry, keyLine, -1, quoted(key));
            in.advance();
            // Nine digits at most keep std::stoi from throwing: 999999999 fits a 32-bit int, while
            // 9999999999 does not. Signs are refused along with other characters that are not
            // digits.
            bool digits = key.size() <= 9;
            for (char c : key) digits = digits && c >= '0' && c <= '9';
            if (!digits)
                return refused(ParameterFileFault::notAnId, keyLine, -1, quoted(key));
            const int id = std::stoi(std::string(key));
            // Looked up by number and not by text, so 7 and 007 are the same parameter and the
            // second of them counts as repeated.
            const auto position = positionOf(id);
            if (!position)
                return refused(ParameterFileFault::unknownId, keyLine, id, std::string(key));
            if (seen[*position])
                return refused(ParameterFileFault::repeatedId, keyLine, id, std::string(key));
            seen[*position] = true;

            in.skipBlanks();
            const int valueLine = in.line();
            // Runs to the separator and trims only the ends, so "5 6" reaches parseParameterValue
            // as one piece.
            const std::string_view valueText = trimmed(in.until(",}"));
            if (in.atEnd())
                return refused(ParameterFileFault::noClosingBrace, in.line());
            const ParameterParse value = parseParameterValue(id, valueText);
            if (value.refusal == ParameterRefusal::outOfRange)
                return refused(ParameterFileFault::outOfRange, valueLine, id, quoted(valueText));
            if (!value.value)
                return refused(ParameterFileFault::notANumber, valueLine, id, quoted(valueText));
            values.set(id, *value.value);

            const char separator = in.peek();
            in.advance();
            if (separator == '}')
                break;
        }
    }
    in.skipBlanks();
    if (!in.atEnd())
        return refused(ParameterFileFault::textAfterMap, in.line());
    return whole(std::move(values), seen);
}

ParameterFileParse readParameterFile(const std::string& path) {
    // A regular file only: a named pipe would never answer, a device never end.
    const RegularFileText read = readRegularFile(path, kMaxParameterFileBytes);
    // Tested ahead of ok() so that an oversized file gets its own message and not the general one
    // for unreadable files.
    if (read.tooLarge)
        return refused(ParameterFileFault::tooLarge, 0);
    if (!read.ok()) {
        // The reason is shown to the user in brackets. A missing file, a read error and a failed
        // open get fixed wording, while a path that is no regular file keeps the reader's own
        // text.
        const std::string why = read.missing      ? std::string("no such file")
                                : read.notRegular ? read.error
                                : read.error.starts_with("read error")
                                    ? std::string("read error")
                                    : std::string("cannot be opened");
        return refused(ParameterFileFault::unreadable, 0, -1, why);
    }
    return parseParameterFile(read.text);
}

std::string parameterFileErrorText(const CBLocalizations& texts, const ParameterFileError& error) {
    using F = ParameterFileFault;
    const std::string name = error.id >= 0 ? paramName(error.id) : std::string();
    // Ids below kFirstRealParameterId are integer parameters and the rest are reals; this picks
    // the wording of the number and range messages.
    const bool integer = error.id >= 0 && error.id < kFirstRealParameterId;
    std::string reason;
    switch (error.fault) {
        case F::unreadable:
            reason = texts.toLocal("无法读取文件");
            if (!error.text.empty())
                reason += " (" + error.text + ")";
            break;
        case F::tooLarge:
            reason = texts.toLocal("文件太大, 不是参数文件");
            break;
        case F::notAMap:
            reason = texts.toLocal("参数文件应以{开头");
            break;
        case F::notAnEntry:
            reason = texts.toLocal("应为 编号: 数值");
            break;
        case F::noClosingBrace:
            reason = texts.toLocal("缺少结尾的}");
            break;
        case F::textAfterMap:
            reason = texts.toLocal("}之后还有内容");
            break;
        case F::notAnId:
            reason = filledText(texts.toLocal("不是参数编号: %1"), {error.text});
            break;
        case F::unknownId:
            reason = filledText(texts.toLocal("未知的参数编号: %1"), {error.text});
            break;
        case F::repeatedId:
            reason = filledText(texts.toLocal("参数重复: %1"), {name});
            break;
        case F::notANumber:
            reason = filledText(texts.toLocal(integer ? "%1应为整数: %2" : "%1应为实数: %2"),
                                {name, error.text});
            break;
        case F::outOfRange:
            reason = filledText(
                texts.toLocal(integer ? "%1超出32位整数范围: %2" : "%1超出32位实数范围: %2"),
                {name, error.text});
            break;
        case F::missing:
            reason = filledText(texts.toLocal("缺少参数: %1"), {error.text});
            break;
        case F::notAName:
            reason = texts.toLocal("应为 \"名称\": 数值");
            if (!error.text.empty())
                reason += ": " + error.text;
            break;
        case F::unknownName:
            reason = filledText(texts.toLocal("未知的参数名称: %1"), {error.text});
            break;
    }
    if (error.line <= 0)
        return reason;
    return filledText(texts.toLocal("第%1行: "), {std::to_string(error.line)}) + reason;
}

bool sameAtDrivePrecision(int id, const Number& a, const Number& b) {
    // Integers are compared exactly, because float would merge neighbours: 16777217 and 16777216
    // become the same float. Any other pair is compared as floats, so a real parameter held as
    // integer 6 equals 6.0.
    if (id < kFirstRealParameterId && isInteger(a) && isInteger(b))
        return std::get<std::int64_t>(a) == std::get<std::int64_t>(b);
    return atDrivePrecision(toDouble(a)) == atDrivePrecision(toDouble(b));
}

std::string driveValueText(int id, const Number& value) {
    const double v = toDouble(value);
    // Integer parameters need no rounding, and a value beyond the range of float must not reach
    // the cast below.
    if (id < kFirstRealParameterId || std::fabs(v) > std::numeric_limits<float>::max())
        return formatNumber(value);
    char digits[32];
    // Without a precision, to_chars writes the shortest digits that still identify the float. The
    // float nearest 0.1 widens to 0.10000000149011612 as a double, but is written here as 0.1 and
    // read back as the double 0.1 for formatReal. Should the conversion fail, the value itself is
    // shown.
    const auto [end, ec] = std::to_chars(digits, digits + sizeof digits, static_cast<float>(v));
    double shortest = v;
    if (ec == std::errc())
        std::from_chars(digits, end, shortest);
    return formatReal(shortest);
}

std::vector<ParameterDifference> diffParameters(const ParameterMap& drive,
                                                const ParameterMap& file) {
    std::vector<ParameterDifference> differences;
    for (const auto& [id, value] : drive) {
        const Number* other = file.find(id);
        // A parameter found in only one of the maps is not reported as a difference. The result
        // follows the order of the drive's map.
        if (other && !sameAtDrivePrecision(id, value, *other))
            differences.push_back({id, value, *other});
    }
    return differences;
}

}  // namespace rovanta
