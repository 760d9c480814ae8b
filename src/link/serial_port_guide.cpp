/*
 * Turns failed openings and surprising port picks into explanations, and decides when each is
 * logged and when the operator is told. The free functions build the text from the cause and from
 * what the probe finds, in whichever language table they are given. SerialPortGuide keeps the
 * state between retries: reportPick and openFailed compare a key made from the outcome with the
 * previous one, log in English, and pass notices through _tell, which drops a repeat of the last
 * one told. Both share that one told key, so a pick problem and an opening problem replace each
 * other there. opened() must follow a successful opening, or a returning cause stays silent.
 */
#include "link/serial_port_guide.h"

#include <algorithm>

#include "base/localizations.h"
#include "records/debug_logger.h"

namespace rovanta {

namespace {

// Built on first use and kept until the program ends, so handing out a reference is fine for
// callers that pass no language.
const CBLocalizations& english() {
    static const CBLocalizations texts(false);
    return texts;
}

// "ModemManager (pid 812) and minicom (pid 4321)".
std::string processList(const CBLocalizations& texts,
                        const std::vector<SerialPortHolder>& processes) {
    std::string text;
    for (std::size_t i = 0; i < processes.size(); ++i) {
        // The last gap takes the word for "and", earlier gaps the list comma: three processes read
        // A、B和C before translation.
        if (i > 0)
            text += texts.toLocal(i + 1 == processes.size() ? "和" : "、");
        const SerialPortHolder& p = processes[i];
        text += (p.command.empty() ? texts.toLocal("某个进程") : p.command) + " (pid " +
                std::to_string(p.pid) + ")";
    }
    return text;
}

bool anyCommand(const std::vector<SerialPortHolder>& processes, const char* command) {
    return std::any_of(processes.begin(), processes.end(),
                       [command](const SerialPortHolder& p) { return p.command == command; });
}

// Builds the text in three parts: the failure, what the group facts say, and the udev rule. The
// rule is offered in every case, because it does not depend on group membership. Without a probe,
// or when the group cannot be read, the middle part falls back to a plain statement that access is
// missing.
std::string explainPermission(const CBLocalizations& texts, const std::string& port,
                              SerialDeviceProbe* probe) {
    auto local = [&texts](const char* zh, const std::vector<std::string>& args = {}) {
        return filledText(texts.toLocal(zh), args);
    };
    std::string text = local("串口%1没有读写权限: ", {port});
    std::optional<std::string> group = probe ? probe->owningGroup(port) : std::nullopt;
    // A device of group root is opened by no ordinary user's group; only the rule helps there.
    if (group && *group != "root") {
        const std::string& g = *group;
        switch (probe->membership(g)) {
            case GroupMembership::notMember:
                text += local(
                    "它属于用户组%1, 当前用户不在该组中。请运行: sudo usermod -aG %1 "
                    "$USER, 然后注销并重新登录。",
                    {g});
                break;
            case GroupMembership::notInThisSession:
                text += local("它属于用户组%1, 当前用户登录后才加入该组: 请注销并重新登录。", {g});
                break;
            // Membership is already in effect here, so joining the group or logging in again would
            // not help; the text points at the device's mode bits and fills %2 with the port for
            // ls -l.
            case GroupMembership::member:
                text += local("它属于用户组%1, 当前用户在该组中, 但该组没有读写权限(ls -l %2)。",
                              {g, port});
                break;
        }
    } else {
        text += local("当前用户没有读写权限。");
    }
    return text + local(
                      "或者安装udev规则60-rovanta-serial.rules(随安装包提供), "
                      "它让登录的用户可以访问常见的USB串口适配器: sudo udevadm control "
                      "--reload-rules && sudo udevadm trigger, 然后重新插拔适配器。");
}

std::string explainBusy(const CBLocalizations& texts, const std::string& port,
                        SerialDeviceProbe* probe) {
    auto local = [&texts](const char* zh, const std::vector<std::string>& args = {}) {
        return filledText(texts.toLocal(zh), args);
    };
    std::string text = local("串口%1被占用: ", {port});
    std::vector<SerialPortHolder> holders;
    if (probe)
        holders = probe->holders(port);
    // Suspects start as the proven holders and are replaced by running services only when no
    // holder is visible. The wording keeps the two apart: holders "occupy" the port, running
    // services "may" occupy it.
    std::vector<SerialPortHolder> suspects = holders;
    if (!holders.empty()) {
        text += local(holders.size() == 1 ? "%1占用了它。" : "%1共同占用了它。",
                      {processList(texts, holders)});
    } else {
        text += local("另一个程序占用了它。");
        // An ordinary user cannot see the descriptors of a system service; that it runs is
        // visible all the same.
        if (probe)
            suspects = probe->running({"ModemManager", "brltty"});
        if (!suspects.empty()) {
            text += local(
                suspects.size() == 1 ? "%1正在运行, 可能占用了它。" : "%1都在运行, 可能占用了它。",
                {processList(texts, suspects)});
        }
    }
    // Both service notes can appear in one text. The general advice to close the program is added
    // only when neither service is a suspect, which includes the case without a probe.
    const bool modemManager = anyCommand(suspects, "ModemManager");
    const bool brltty = anyCommand(suspects, "brltty");
    if (modemManager)
        text += local(
            "ModemManager会探测每个新的串口设备是否为调制解调器: "
            "udev规则60-rovanta-serial.rules让它远离常见的USB串口适配器, 或者用以下命令停止它: "
            "sudo systemctl stop ModemManager。");
    if (brltty)
        text += local(
            "brltty(盲文显示器服务)会在某些USB串口适配器(CH340/CH341)接入时占用它们: "
            "如果不使用盲文显示器, 请用以下命令卸载: sudo apt remove brltty。");
    if (!modemManager && !brltty)
        text += local("请关闭该程序; 串口一空闲就会打开。");
    return text;
}

std::string explainGone(const CBLocalizations& texts, const std::string& port,
                        SerialDeviceProbe* probe) {
    std::string text =
        filledText(texts.toLocal("串口%1在列出与打开之间消失了: 适配器被拔出或复位。请重新插入; "
                                 "它可能以另一个名称出现。"),
                   {port});
    if (probe) {
        // The device file has vanished, so nobody can be looked up as its holder; the process
        // table is asked for brltty by name instead.
        auto brltty = probe->running({"brltty"});
        if (!brltty.empty())
            text += filledText(texts.toLocal("%1正在运行。"), {processList(texts, brltty)}) +
                    texts.toLocal(
                        "brltty(盲文显示器服务)会在某些USB串口适配器(CH340/CH341)接入时占用它们: "
                        "如果不使用盲文显示器, 请用以下命令卸载: sudo apt remove brltty。");
    }
    return text;
}

// These words go into the keys that openFailed compares, not into any text shown, so they are not
// translated.
std::string causeName(SerialOpenFailure cause) {
    switch (cause) {
        case SerialOpenFailure::permissionDenied:
            return "permission";
        case SerialOpenFailure::busy:
            return "busy";
        case SerialOpenFailure::gone:
            return "gone";
        case SerialOpenFailure::other:
            break;
    }
    return "other";
}

std::string adapterOf(const SerialPortInfo& port) {
    return serialAdapterText(port.description, port.usb);
}

}  // namespace

std::string explainSerialOpenFailure(const std::string& port, SerialOpenFailure cause,
                                     const std::string& error, SerialDeviceProbe* probe,
                                     const CBLocalizations* texts) {
    const CBLocalizations& t = texts ? *texts : english();
    switch (cause) {
        case SerialOpenFailure::permissionDenied:
            return explainPermission(t, port, probe);
        case SerialOpenFailure::busy:
            return explainBusy(t, port, probe);
        case SerialOpenFailure::gone:
            return explainGone(t, port, probe);
        case SerialOpenFailure::other:
            break;
    }
    // Only the cause "other" gets here. It is the one explanation that quotes the library's error
    // text; the others rest on the cause and the probe.
    return filledText(t.toLocal("串口%1无法打开(错误: %2)"), {port, error});
}

// Expects a pick shaped as pickSerialPort returns it: for otherAdapter and nameTaken, found must
// hold at least one port, since front() on an empty vector is undefined.
std::optional<std::string> explainSerialPick(const SerialChoice& chosen, const SerialPortPick& pick,
                                             const CBLocalizations* texts) {
    using Kind = SerialPortPick::Kind;
    const CBLocalizations& t = texts ? *texts : english();
    const std::string wanted = serialAdapterText(chosen.description, chosen.usb);
    switch (pick.kind) {
        case Kind::moved:
            return filledText(t.toLocal("所选串口适配器换了名称(所选: %1, 现在: %2, 适配器: %3)"),
                              {chosen.name, pick.port.value_or(""), wanted});
        case Kind::otherAdapter:
            return filledText(t.toLocal("串口%1现在是另一个适配器%2, 不是所选的%3; "
                                        "所选适配器没有序列号, 无法在别处查找, 因此仍然使用它"),
                              {chosen.name, adapterOf(pick.found.front()), wanted});
        case Kind::nameTaken:
            return filledText(
                t.toLocal("串口%1现在是另一个适配器%2, 不是所选的%3(未插入); "
                          "不使用该串口。请插入所选适配器, 或在参数页面重新选择串口。"),
                {chosen.name, adapterOf(pick.found.front()), wanted});
        case Kind::ambiguous: {
            std::string list;
            for (std::size_t i = 0; i < pick.found.size(); ++i)
                list += (i > 0 ? ", " : "") + pick.found[i].name;
            return filledText(
                t.toLocal("所选串口适配器%1已不是%2, 且有%3个同类无序列号的适配器(%4); "
                          "都不使用。请在参数页面重新选择串口。"),
                {wanted, chosen.name, std::to_string(pick.found.size()), list});
        }
        case Kind::none:
        case Kind::sameName:
        case Kind::absent:
            break;
    }
    return std::nullopt;
}

void SerialPortGuide::reportPick(const std::optional<SerialChoice>& chosen,
                                 const SerialPortPick& result) {
    using Kind = SerialPortPick::Kind;
    // For example, an adapter that moved from ttyUSB0 to ttyUSB1 gives
    // "2|/dev/ttyUSB0|/dev/ttyUSB1". Quiet outcomes such as absent update the key too, so a move
    // seen before and after an absence is logged twice.
    std::string key = std::to_string(static_cast<int>(result.kind)) + "|" +
                      (chosen ? chosen->name : "") + "|" + result.port.value_or("");
    if (key == _pickKey)
        return;
    _pickKey = std::move(key);
    auto explanation = chosen ? explainSerialPick(*chosen, result) : std::nullopt;
    if (!explanation)
        return;
    // Builds the notice in the interface's language only if _tell asks for it. _tell calls it
    // before returning, so capturing the locals by reference holds.
    auto told = [&] {
        return _texts ? explainSerialPick(*chosen, result, _texts).value_or(*explanation)
                      : *explanation;
    };
    switch (result.kind) {
        case Kind::moved:
            DebugLogger::i(*explanation);
            break;
        case Kind::otherAdapter:
            DebugLogger::w(*explanation);
            break;
        // Only nameTaken and ambiguous get here, since the kinds without an explanation have
        // returned above. In both no port is used, so the operator has to act.
        default:
            DebugLogger::w(*explanation);
            _tell("pick|" + _pickKey, told);
            break;
    }
}

void SerialPortGuide::openFailed(const std::string& port, const SerialOpening& opening) {
    const std::string error = opening.error.value_or("");
    // The key is "busy|/dev/ttyUSB0" for a known cause. For "other" the error text is added,
    // because the explanation quotes it and would go stale if the error changed.
    std::string key = causeName(opening.cause) + "|" + port;
    if (opening.cause == SerialOpenFailure::other)
        key += "|" + error;
    // Explaining may query the probe, so retries with the same key reuse both stored texts. With a
    // language set, the explanation is built twice, once for the log and once for the notice.
    if (key != _openKey) {
        _openKey = key;
        _openText = explainSerialOpenFailure(port, opening.cause, error, _probe.get());
        _openTold = _texts
                        ? explainSerialOpenFailure(port, opening.cause, error, _probe.get(), _texts)
                        : _openText;
    }
    // Outside the key check on purpose: every failed attempt gets its explanation in the log,
    // while _tell limits the notices.
    DebugLogger::w(_openText);
    // A failure without a known cause has nothing to advise beyond the log.
    if (opening.cause != SerialOpenFailure::other)
        _tell("open|" + key, [this] { return _openTold; });
}

// _pickKey is left alone, so an unchanged pick, such as a moved adapter, is not logged again after
// each opening.
void SerialPortGuide::opened() {
    _toldKey.clear();
    _openKey.clear();
    _openText.clear();
    _openTold.clear();
}

// Remembers one key, not a history: busy, then gone, then busy again gives three notices. The key
// is stored before the callback runs, and also when no callback is set.
void SerialPortGuide::_tell(const std::string& key,
                            const std::function<std::string()>& explanation) {
    if (key == _toldKey)
        return;
    _toldKey = key;
    if (_onProblem)
        _onProblem(explanation());
}

}  // namespace rovanta
