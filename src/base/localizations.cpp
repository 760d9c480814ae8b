#include "base/localizations.h"

namespace rovanta {

namespace {
// Chinese text -> English text. Keys compare exactly: punctuation and spaces count.
const std::pair<const char*, const char*> kTable[] = {
    {"电机失去连接!", "Motor disconnected!"},
};

std::string languageOf(std::string_view tag) {
    std::string lang;
    for (char c : tag) {
        if (c == '-' || c == '_' || c == '.' || c == '@') break;
        lang.push_back(static_cast<char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c));
    }
    return lang;
}
}  // namespace

const std::unordered_map<std::string, std::string>& CBLocalizations::localStrings() {
    static const std::unordered_map<std::string, std::string> table = [] {
        std::unordered_map<std::string, std::string> t;
        for (const auto& [zh, en] : kTable) t.emplace(zh, en);
        return t;
    }();
    return table;
}

std::string CBLocalizations::toLocal(std::string_view text) const {
    if (_isChinese) return std::string(text);
    const auto& table = localStrings();
    auto it = table.find(std::string(text));
    return it == table.end() ? std::string() : it->second;
}

std::string CBLocalizations::localeListener(const std::vector<std::string>& preferred) {
    if (preferred.empty()) return "en_US";
    return languageOf(preferred.front()) == "zh" ? "zh_CN" : "en_US";
}

CBLocalizations CBLocalizations::load(std::string_view locale) {
    return CBLocalizations(languageOf(locale) == "zh");
}

bool CBLocalizations::isSupported(std::string_view locale) {
    auto lang = languageOf(locale);
    return lang == "en" || lang == "zh";
}

}  // namespace rovanta
