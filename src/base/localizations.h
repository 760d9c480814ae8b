#pragma once

#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace rovanta {

// The system's texts are written in Chinese; toLocal shows them in English unless the interface
// runs in Chinese. The Chinese text itself is the key of the one fixed table.
class CBLocalizations {
public:
    explicit CBLocalizations(bool isChinese) : _isChinese(isChinese) {}

    [[nodiscard]] bool isChinese() const { return _isChinese; }
    // Chinese: the text unchanged. Otherwise its English row, or "" when it has none.
    [[nodiscard]] std::string toLocal(std::string_view text) const;

    // The shared table, Chinese to English, built at first use.
    static const std::unordered_map<std::string, std::string>& localStrings();

    // The interface language from the system's preferred languages (tags such as "zh-TW",
    // "en_US"): "zh_CN" when the first one's language is "zh", "en_US" otherwise (also when the
    // list is empty).
    static std::string localeListener(const std::vector<std::string>& preferred);
    // A localisation for the given locale name ("zh_CN" -> Chinese).
    static CBLocalizations load(std::string_view locale);
    static bool isSupported(std::string_view locale);

private:
    bool _isChinese;
};

// "%1" to "%9" in a translated text filled with `args`, in one pass: what is put in is never
// searched again. A mark without its argument stays as it is.
[[nodiscard]] std::string filledText(const std::string& pattern,
                                     const std::vector<std::string>& args);

}  // namespace rovanta
