// Feeds arbitrary text to the parameters file reader, in either of its forms (the map and the JSON
// object): it must refuse or give all 44 values, never crash. An accepted set reads back the same
// from its own export in both forms, and the refusal text is made for every refusal.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "base/localizations.h"
#include "motor/parameter_file.h"
#include "motor/parameter_meaning.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    const rovanta::ParameterFileParse parse = rovanta::parseParameterFile(text);
    if (parse.ok() == parse.error.has_value())
        std::abort();
    if (!parse.ok()) {
        (void)rovanta::parameterFileErrorText(rovanta::CBLocalizations(false), *parse.error);
        return 0;
    }
    (void)rovanta::meaningFaultInSet(*parse.values);
    for (const std::string& again :
         {parse.values->toText(), rovanta::parameterJsonText(*parse.values)}) {
        const rovanta::ParameterFileParse back = rovanta::parseParameterFile(again);
        if (!back.ok() || back.values->toText() != parse.values->toText())
            std::abort();
    }
    return 0;
}
