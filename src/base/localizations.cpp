/*
 * Turns the program's Chinese texts into English ones and decides from a locale tag which of the
 * two languages applies. The Chinese text is itself the key: an object for Chinese hands it back,
 * one for English looks it up in a map built once from a constant table. Locale tags all go
 * through one helper that cuts them down to their lower-case language, so the choice, the load and
 * the support test read a tag alike. Texts with numbered places must be looked up before they are
 * filled, since filling changes the key.
 */
#include "base/localizations.h"

#include <utility>

namespace rovanta {

namespace {

// Chinese text -> English text. Keys compare exactly: punctuation and spaces count, and so do the
// spaces at the ends of some values, which the sentences joined from pieces need.
const std::pair<const char*, const char*> kTable[] = {
    {"洛万塔", "Rovanta"},
    {"获取电机参数成功", "Motor parameters retrieved successfully"},
    {"尝试连接电机...", "Trying connecting to motor..."},
    {"电机恢复正常", "Motor back to normal"},
    {"电机出错", "Motor in error"},
    {"解析收到的指标LOG数据出错", "Error encounterd while parsing LOG data received"},
    {"速度控制模式", "Speed Control Mode"},
    {"力矩控制模式", "Torque Control Mode"},
    {"位置控制模式", "Position Control Mode"},
    {"综合控制MIT模式", "MIT Mode"},
    {"速度控制", "SPEED"},
    {"力矩控制", "TORQUE"},
    {"位置控制", "POSITION"},
    {"MIT模式", "MIT"},
    {"电机参数", "PARAMETERS"},
    {"驱动参数", "DRIVE"},
    {"数据存储", "DATA"},
    {"调试日志", "DEBUG"},
    {"电机连接成功! 正在获取电机参数...",
     "Successfully connected! Trying to retrieve parameters..."},
    {"电机失去连接!", "Connection lost!"},
    {"BEACON电机", "BEACON to motor"},
    {"还没有配置DataLog, 丢弃log数据", "Datalog not configured, discarding log data"},
    {"解析DataLog数据出错", "Error encountered while parsing datalog data"},
    {"FOC频率过高", "FOC frequency is too high"},
    {"过压", "Over voltage"},
    {"欠压", "Under voltage"},
    {"过温", "Over temperature"},
    {"启动错误", "Startover error"},
    {"速度反馈", "Speed feedback error"},
    {"过流", "Over current"},
    {"软件错误", "Software error"},
    {"未知错误", "Unknown error"},
    {"无错误", "No error"},
    {"指令执行失败!", "Command execution failure!"},
    {"无法处理该数据编号!", "Data number not handled!"},
    {"无法识别该寄存器数据!", "Register data not recognized!"},
    {"字符串格式不正确!", "String format not correct!"},
    {"无法处理该数据类型!", "Data type not handled!"},
    {"电机的发送缓存不够!", "Transmit buffer not enough in motor!"},
    {"无法处理该原始数据!", "Raw data not handled!"},
    {"电机忙无法处理!", "Motor busy!"},
    {"电机未连接!", "Motor not connected!"},
    {"未知错误!", "Unknown error!"},
    {"获取电机参数出错, 请重启APP再试一次!",
     "Error encountered while retrieving parameters, please restart APP and try again!"},
    {"获取电机参数超时, 请重启APP再试一次!",
     "Timeout while retrieving parameters, please restart APP and try again!"},
    {"参数重置成功", "Parameter reset successfully"},
    {"参数重置出错", "Parameter reset failed"},
    {"参数更新成功", "Parameter update successfully"},
    {"更新参数到电机出错, 请重启APP再试一次!",
     "Error encountered while updating parameters, please restart APP and try again!"},
    {"配置电机出错, 请重启APP再试一次!",
     "Error encountered while configuring motor, please restart APP and try again!"},
    {"配置电机超时, 请重启APP再试一次!",
     "Timeout while configuring motor, please restart APP and try again!"},
    {"获取电机上次异常时位置出错, 请重启APP再试一次!",
     "Error encountered while retrieving last error position, please restart APP and try again!"},
    {"获取电机上次异常时位置超时, 请重启APP再试一次!",
     "Timeout while retrieving last error position, please restart APP and try again!"},
    {"选项页面获取缓存目录出错", "Error encountered while retrieving buffer directory"},
    {"参数配置", "CONFIGURATIONS"},
    {"重置", "RESET"},
    {"升级", "UPDATE"},
    {"同步", "SYNC"},
    {"重置参数？", "Reset Parameters?"},
    {"确定", "OK"},
    {"取消", "CANCEL"},
    {"基本参数", "BASICS"},
    {"极对数", "Pole Pairs"},
    {"减速比", "Gear Ratio"},
    {"额定电压", "Voltage"},
    {"电压范围", "Voltage Limit"},
    {"最大电流", "Max Current"},
    {"额定转速", "Speed"},
    {"告警温度", "OV Temp"},
    {"相间电阻", "RS"},
    {"相间电感", "LS"},
    {"转矩常数", "Torque Const"},
    {"反电动势常数", "B-Emf Const"},
    {"采样电阻", "R-Shunt"},
    {"最小电压", "Min Voltage"},
    {"最大电压", "Max Voltage"},
    {"编码器反向", "Enc Reversed"},
    {"第一编码器", "1st Enc"},
    {"第二编码器", "2nd Enc"},
    {"零点", "ZERO"},
    {"当前零点", "Zero"},
    {"当前位置", "Position"},
    {"设零", "ZERO "},
    {"通信参数", "INTERFACES"},
    {"CAN波特率", "CAN Baud Rate"},
    {"从设备CAN ID", "Slave CAN ID"},
    {"主设备CAN ID", "Master CAN ID"},
    {"CAN协议", "CAN Protocol"},
    {"电流环", "CURRENT LOOP"},
    {"弱磁", "FLUX WEAKENING"},
    {"速度环", "SPEED LOOP"},
    {"位置环", "POSITION LOOP"},
    {"轨迹算法", "Trajectory Plan"},
    {"指令时间", "DURATIONS"},
    {"速度", "Speed"},
    {"力矩", "Torque"},
    {"位置", "Position"},
    {"存储选项", "STORAGE"},
    {"指标LOG存储", "LOG Enabled"},
    {"邮件", "MAIL"},
    {"分享", "SHARE"},
    {"删除", "DEL"},
    {"LOG输出", "DEBUG LOG"},
    {"响应超时", "Response timeout"},
    {"响应处理回调中的时间为空", "Time of the response handler is null"},
    {"串口连接丢失!", "Serial connection lost!"},
    {"串口连接电机出错!", "Error encountered while connecting to motor w/ serial"},
    {"socket连接丢失!", "Socket connection lost!"},
    {"socket连接电机出错!", "Error encountered while connecting to motor w/ socket"},
    {"没有响应处理回调", "No available response handler"},
    {"响应处理回调为空", "Response handler is null"},
    {"收到的DataLog数据不正确", "Datalog type incorrect"},
    {"包类型错误", "Bad packet type"},
    {"包大小错误", "Bad packet size"},
    {"头部CRC错误", "Bad packet CRC header"},
    {"CRC数据错误", "Bad packet CRC data"},
    {"收到NACK", "NACK received"},
    {"等待更多数据, 暂不处理", "More data expected"},
    {"等待更多数据超时", "Timeout waiting for more data"},
    {"处理数据出错", "Error encountered while processing packet data"},
    {"电机状态从", "Motor state transition from "},
    {"转到", " to "},
    {"等待", "WAIT"},
    {"空闲", "IDLE"},
    {"对齐", "ALIGN"},
    {"充电", "CHARGE"},
    {"校准", "CALIB"},
    {"启动", "START"},
    {"清除", "CLEAR"},
    {"开启", "START"},
    {"运行", "RUN"},
    {"停止", "STOP"},
    {"异常", "FAULT"},
    {"未知", "UNKNOWN"},
    {"启动电机", "START"},
    {"停止电机", "STOP"},
    {"连接socket成功!", "Socket connected successfully!"},
    {"socket出现错误", "Error encountered while connecting socket"},
    {"连接socket出现异常", "Exception encountered while connecting socket"},
    {"socket连接断开!", "Socket disconnected!"},
    {"socket传输出错!", "Socket send failed!"},
    {"socket传输成功!", "Socket send success!"},
    {"没有找到串口设备!", "No serial devices attached!"},
    {"找到串口设备", "Serial devices found"},
    {"请选择串口设备!", "Select a serial port first!"},
    {"请选择正确的串口设备!", "Select an existed serial port first!"},
    {"无法打开串口", "Failed to open serial port"},
    {"串口接收", "Serial received"},
    {"串口出现错误", "Error encountered while connecting serial"},
    {"连接串口出现异常", "Exception encountered while connecting serial"},
    {"串口连接断开!", "Serial disconnected!"},
    {"发送串口数据出现异常", "Exception encountered while sending serial data"},
    {"串口", "Serial Port"},
    {"打开串口设备", "Open serial port"},
    {"文件位于下述位置：", "Refer to the file(s) at: "},
    {"未反向", "NOT Reversed"},
    {"反向", "Reversed"},
    {"未校准", "NOT Calibrated"},
    {"已校准", "Calibrated"},
    {"分段", "Segments"},
    {"必须是小于256的整数", "Number less than 256 expected"},
    {"基于", "Over"},
    {"相线序", "Phase Order"},
    {"自动识别", "AUTO IDENTIFY"},

    // Texts of the serial link, the packet layer, the motor and the log files list.
    {"串口传输出错!", "Serial send failed!"},
    {"串口传输成功!", "Serial send success!"},
    {"头部CRC错误!", "Bad packet CRC header!"},
    {"数据包大小", "Packet size"},
    {"PING电机", "PING to motor"},
    {"无法识别的指令!", "Command not recognized!"},
    {"没有LOG文件!", "No LOG files!"},
    {"生成Log文件列表出错!", "Error encountered while listing LOG files!"},
    {"温馨提示", "Reminder"},
    {"确认删除指标LOG文件?", "Delete the LOG file?"},
    {"是", "YES"},
    {"否", "NO"},

    // Texts of this workbench's own additions.
    {"LOG文件写入出错, 记录已停止", "Error encountered while writing LOG file, recording stopped"},
    {"紧急停止", "Emergency stop"},
    {"电机启动", "Motor started"},
    {"电机停止", "Motor stopped"},
    {"电机连接恢复", "Link restored"},
    {"链路", "Link"},
    {"固件升级", "Firmware update"},
    {"写入后读回校验", "Verify: read the firmware back after writing"},
    {"快速升级(不等待固定延时)", "Fast: go on at each answer, not after fixed waits"},
    {"速度斜坡至", "Speed ramp to"},
    {"力矩斜坡至", "Torque ramp to"},
    {"位置斜坡至", "Position ramp to"},
    {"电机未连接, 无法紧急停止!", "No link to the motor: emergency stop not sent!"},
    {"正在记录的LOG文件不能删除", "The LOG file being recorded cannot be deleted"},

    // What a press on the status button does, its tooltip.
    {"点击启动电机", "Press to start the motor"},
    {"点击停止电机", "Press to stop the motor"},
    {"点击清除故障", "Press to acknowledge the fault"},
    {"当前状态下点击无操作", "A press does nothing in this state"},
    {"空闲: 启动电机", "IDLE: starts the motor"},
    {"运行: 停止电机", "RUN: stops it"},
    {"异常: 清除故障", "FAULT: acknowledges the fault"},
    {"其他状态: 无操作", "Other states: nothing"},

    // The parameters file loaded back: the page's action, its preview and why a file is refused.
    {"载入", "LOAD"},
    {"载入参数文件？", "Load Parameters File?"},
    {"将改变%1个参数:", "%1 parameter(s) will change:"},
    {"参数", "Parameter"},
    {"电机", "Drive"},
    {"文件", "File"},
    {"参数文件与当前参数相同", "The parameters file matches the current parameters"},
    {"参数文件已载入", "Parameters file loaded"},
    {"载入参数文件失败", "Loading the parameters file failed"},
    {"参数读回不一致: ", "Parameter read back differs: "},
    {"参数文件有误: ", "Bad parameters file: "},
    {"第%1行: ", "line %1: "},
    {"无法读取文件", "cannot read the file"},
    {"文件太大, 不是参数文件", "the file is too large for a parameters file"},
    {"参数文件应以{开头", "the file does not begin with {"},
    {"应为 编号: 数值", "expected ID: VALUE"},
    {"缺少结尾的}", "the closing } is missing"},
    {"}之后还有内容", "text after the closing }"},
    {"不是参数编号: %1", "not a parameter id: %1"},
    {"未知的参数编号: %1", "unknown parameter id: %1"},
    {"参数重复: %1", "parameter given twice: %1"},
    {"%1应为整数: %2", "%1 takes a 32-bit integer, not %2"},
    {"%1应为实数: %2", "%1 takes a real number, not %2"},
    {"%1超出32位整数范围: %2", "%1 is outside the 32-bit integer range: %2"},
    {"%1超出32位实数范围: %2", "%1 is outside the 32-bit real range: %2"},
    {"缺少参数: %1", "missing parameters: %1"},

    // The recording viewer: opening a recorded file from the log files list or the command line.
    {"打开", "OPEN"},
    {"返回", "BACK"},
    {"全览", "ALL"},
    {"正在打开记录文件...", "Opening the recording..."},
    {"无法打开记录文件", "Cannot open the recording"},
    {"记录文件部分内容未显示", "Part of the recording is not shown"},

    // Why the chosen serial port is not used, and what to do (the notice's pieces; the log
    // uses the English ones).
    {"串口%1没有读写权限: ", "Permission denied for serial port %1: "},
    {"它属于用户组%1, 当前用户不在该组中。请运行: sudo usermod -aG %1 $USER, 然后注销并重新登录。",
     "it belongs to the group %1, which this user is not in. Run: sudo usermod -aG %1 $USER, "
     "then log out and in again. "},
    {"它属于用户组%1, 当前用户登录后才加入该组: 请注销并重新登录。",
     "it belongs to the group %1, which this user joined after logging in: log out and in "
     "again. "},
    {"它属于用户组%1, 当前用户在该组中, 但该组没有读写权限(ls -l %2)。",
     "it belongs to the group %1, which this user is in, but the group may not read and write "
     "it (ls -l %2). "},
    {"当前用户没有读写权限。", "this user may not read and write it. "},
    {"或者安装udev规则60-rovanta-serial.rules(随安装包提供), 它让登录的用户可以访问常见的USB串口"
     "适配器: sudo udevadm control --reload-rules && sudo udevadm trigger, 然后重新插拔适配器。",
     "Or install the udev rule 60-rovanta-serial.rules (part of the package), which gives the "
     "logged-in user access to common USB-serial adapters: sudo udevadm control --reload-rules "
     "&& sudo udevadm trigger, then replug the adapter."},
    {"串口%1被占用: ", "Serial port %1 is busy: "},
    {"%1占用了它。", "%1 holds it."},
    {"%1共同占用了它。", "%1 hold it."},
    {"另一个程序占用了它。", "another program holds it."},
    {"%1正在运行, 可能占用了它。", " %1 is running and may hold it."},
    {"%1都在运行, 可能占用了它。", " %1 are running and may hold it."},
    {"ModemManager会探测每个新的串口设备是否为调制解调器: udev规则60-rovanta-serial.rules让它远离"
     "常见的USB串口适配器, 或者用以下命令停止它: sudo systemctl stop ModemManager。",
     " ModemManager probes every new serial device for a modem: the udev rule "
     "60-rovanta-serial.rules keeps it away from common USB-serial adapters, or stop it with: "
     "sudo systemctl stop ModemManager."},
    {"brltty(盲文显示器服务)会在某些USB串口适配器(CH340/CH341)接入时占用它们: "
     "如果不使用盲文显示器, "
     "请用以下命令卸载: sudo apt remove brltty。",
     " brltty, the braille display service, claims some USB-serial adapters (CH340/CH341) as "
     "they appear: if no braille display is used, remove it with: sudo apt remove brltty."},
    {"请关闭该程序; 串口一空闲就会打开。",
     " Close that program; the port is opened as soon as it is free."},
    {"串口%1在列出与打开之间消失了: 适配器被拔出或复位。请重新插入; 它可能以另一个名称出现。",
     "Serial port %1 vanished between listing and opening: the adapter was unplugged or reset. "
     "Plug it in again; it may come back under another name."},
    {"%1正在运行。", " %1 is running."},
    {"串口%1无法打开(错误: %2)", "Serial port %1 did not open (error: %2)"},
    {"所选串口适配器换了名称(所选: %1, 现在: %2, 适配器: %3)",
     "Chosen serial adapter found under another name (chosen: %1, now: %2, adapter: %3)"},
    {"串口%1现在是另一个适配器%2, 不是所选的%3; 所选适配器没有序列号, 无法在别处查找, "
     "因此仍然使用它",
     "Serial port %1 now holds another adapter, %2, not the chosen %3; it is used all the same, "
     "since the chosen adapter has no serial number to look for elsewhere"},
    {"串口%1现在是另一个适配器%2, 不是所选的%3(未插入); 不使用该串口。请插入所选适配器, "
     "或在参数页面"
     "重新选择串口。",
     "Serial port %1 now holds another adapter, %2, not the chosen %3, which is not plugged in; "
     "the port is not used. Plug the chosen adapter in, or choose the port again on the "
     "parameters page."},
    {"所选串口适配器%1已不是%2, 且有%3个同类无序列号的适配器(%4); "
     "都不使用。请在参数页面重新选择串口。",
     "The chosen serial adapter, %1, is no longer %2, and %3 adapters of its kind without serial "
     "numbers are present (%4); none is used. Choose the port again on the parameters page."},
    {"和", " and "},
    {"、", ", "},
    {"某个进程", "a process"},
    // The JSON form of the parameters file.
    {"应为 \"名称\": 数值", "expected \"NAME\": VALUE"},
    {"未知的参数名称: %1", "unknown parameter name: %1"},
    // Ramps that do not fit the drive's fields.
    {"速度斜坡", "Speed ramp"},
    {"力矩斜坡", "Torque ramp"},
    {"位置斜坡", "Position ramp"},
    {"%1: 目标不是有限的数(%2)", "%1: the target is not a finite number (%2)"},
    {"%1: 目标超出驱动器寄存器的范围(%2 换算为%3, 寄存器只能容纳%4至%5)",
     "%1: the target does not fit the drive's register (%2 gives %3 in the drive's unit, which "
     "holds %4 to %5)"},
    {"%1: 时长超出范围(%2 ms, 可为0至%3 ms)",
     "%1: the duration does not fit its field (%2 ms; it holds 0 to %3 ms)"},
    // Values a parameter's meaning forbids.
    {"%1必须大于零(%2), 而不是%3", "%1 must be above zero (%2), not %3"},
    {"%1不能为负数(%2), 而不是%3", "%1 must not be negative (%2), not %3"},
    {"%1必须在驱动器的电压范围之内(UdVoltageThresholdV %2 V 至 OvVoltageThresholdV %3 V), 而不是%4",
     "%1 must lie within the drive's voltage limits (UdVoltageThresholdV %2 V to "
     "OvVoltageThresholdV %3 V), not %4"},
    {"极对数的计数", "a count of pole pairs"},
    {"每转的编码器脉冲数", "a count of encoder pulses per turn"},
    {"一个频率", "a frequency"},
    {"减速比, 换算要除以它", "a gear ratio; the conversions divide by it"},
    {"一个比特率", "a bit rate"},
    {"速度寄存器的单位, 换算要除以它",
     "the unit of the speed registers; the conversions divide by it"},
    {"一个电阻", "a resistance"},
    {"一个电感", "an inductance"},
    {"转矩常数, 换算要除以它", "a torque constant; the conversions divide by it"},
    {"放大增益, 换算要除以它", "an amplifier gain; the conversions divide by it"},
    // Writes confirmed by reading back.
    {"%1个参数已写入并确认", "%1 parameters written and confirmed"},
    {"读回的值不同: %1", "Read back different: %1"},
    {"未能读回: %1", "Not read back: %1"},
    {"未能读回参数, 写入未确认", "Parameters not read back, the write is not confirmed"},
    {"已修改, 尚未写入(电机: %1)", "Edited here, not yet written (drive: %1)"},
    {"已写入并读回确认", "Written and confirmed by reading back"},
    {"电机中的值为%1(写入: %2)", "The drive holds %1 (written: %2)"},
    {"未能读回(写入: %1)", "Not read back (written: %1)"},
    {"电机自行改变了此值: %1 → %2", "The drive changed this by itself: %1 → %2"},
    // The configuration kept across a firmware update, and the history of parameter sets.
    {"升级后参数已改变", "Parameters Changed by the Update"},
    {"%1个参数与升级前的备份不同:",
     "%1 parameter(s) differ from the backup made before the update:"},
    {"备份", "Backup"},
    {"保留", "KEEP"},
    {"恢复", "RESTORE"},
    {"已导出", "Exported"},
    {"已载入", "Loaded"},
    {"参数历史", "Parameter History"},
    {"没有保存的参数", "No parameters saved yet"},
    {"无法读取电机参数, 升级前没有备份。仍然升级？",
     "The drive's parameters could not be read, so there is no backup before the update. Update "
     "all the same?"},
    {"升级后电机保留了全部参数", "The drive kept all its parameters through the update"},
    {"长按: 参数历史", "Long press: parameter history"},
    // Step responses.
    {"已稳定", "settled"},
    {"保持时间内未稳定到±2%带内", "did not settle into the ±2 % band within the hold"},
    {"响应未升至阶跃的90%", "the response did not rise to 90 % of the step"},
    {"响应未离开起点", "the response did not leave its start"},
    {"响应朝反方向运动", "the response moved the wrong way"},
    {"目标与起点相同, 无阶跃可测", "the target equals the start: no step to measure"},
    {"阶跃后没有数据", "no data after the step"},
    {"阶跃正在进行", "A step is running"},
    {"阶跃需要连接电机", "A step needs the link to the drive"},
    {"阶跃需要电机运行", "A step needs the motor running"},
    {"保持时间必须大于0", "The hold must be longer than 0 ms"},
    {"阶跃目标须在0至%1 rad之间(%2)", "The step's target must lie from 0 to %1 rad (%2)"},
    {"阶跃目标超出驱动器的限值(%2 %3, 限值%1 %3)",
     "The step's target is beyond the drive's limit (%2 %3, limit %1 %3)"},
    {"驱动器拒绝了数据日志配置", "The drive refused the data-log configuration"},
    {"驱动器没有发送数据日志, 阶跃中止", "The drive sent no data log: the step ended"},
    {"驱动器拒绝了阶跃", "The drive refused the step"},
    {"电机故障, 阶跃中止", "Fault: the step ended"},
    {"电机停止, 阶跃中止", "The motor stopped: the step ended"},
    {"电机失去连接, 阶跃中止", "Link lost: the step ended"},
    {"阶跃已取消", "Step cancelled: back to the previous target"},
    {"紧急停止, 电机停转", "Emergency stop: the motor stops"},
    // The step page.
    {"阶跃响应", "Step Response"},
    {"阶跃", "Step"},
    {"清除叠加", "CLEAR"},
    {"回路", "Loop"},
    {"目标", "Target"},
    {"保持", "Hold"},
    {"运行阶跃", "RUN STEP"},
    {"当前目标 %1 %2, 限值 ±%3 %2", "Present target %1 %2, limit ±%3 %2"},
    {"当前目标 %1 %2, 范围 0 至 %3 %2", "Present target %1 %2, range 0 to %3 %2"},
    {"速度阶跃: 从%1到%2 %3, 保持%4 ms", "Speed step from %1 to %2 %3, held %4 ms"},
    {"力矩阶跃: 从%1到%2 %3, 保持%4 ms", "Torque step from %1 to %2 %3, held %4 ms"},
    {"位置阶跃: 从%1到%2 %3, 保持%4 ms", "Position step from %1 to %2 %3, held %4 ms"},
    {"阶跃进行中...", "Step running..."},
    {"阶跃已保存: %1", "Step saved: %1"},
    {"阶跃未能保存: %1", "The step was not saved: %1"},
    {"还没有阶跃", "No step yet"},
    {"记录速率", "Record rate"},
    {"%1 Hz (驱动器)", "%1 Hz (drive)"},
    {"%1 Hz (主机)", "%1 Hz (host)"},
    {"延迟", "Delay"},
    {"上升时间", "Rise"},
    {"超调", "Overshoot"},
    {"调节时间", "Settling"},
    {"稳态误差", "Steady-state error"},
    {"峰值电流", "Peak current"},
    {"结论", "Verdict"},
    {"未稳定", "not settled"},
    {"上升不完整", "incomplete rise"},
    {"无响应", "no response"},
    {"方向相反", "wrong way"},
    {"无阶跃", "no step"},
    {"数据太短", "too short"},
};

// Copies characters up to the first separator, so the script, region, encoding and modifier of a
// tag drop out: "zh_CN.UTF-8", "zh-Hans-CN" and "ZH" give "zh", "C.UTF-8" gives "c". An empty tag,
// or one that begins with a separator, gives an empty string, which equals neither "en" nor "zh".
// The callers compare the whole result, so a longer word such as "zho" is not taken for "zh".
std::string languageOf(std::string_view tag) {
    std::string lang;
    for (char c : tag) {
        // The hyphen parts tags such as "zh-CN"; the underscore, dot and at sign part POSIX locale
        // names such as "de_DE.UTF-8@euro". Without the underscore here, "zh_CN" would come out as
        // "zh_cn" and no longer compare equal to "zh".
        if (c == '-' || c == '_' || c == '.' || c == '@')
            break;
        // Shifts just A to Z, by hand, so the result does not depend on the C locale as
        // std::tolower does. 'Z' becomes 'z'; digits and the bytes of non-ASCII characters stay as
        // they are. The arithmetic is done in int, hence the cast back to char.
        lang.push_back(static_cast<char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c));
    }
    return lang;
}

}  // namespace

// Gives the one map that all objects share, with the Chinese text as key and the English as value.
// The reference stays good until static objects are destroyed at exit, so callers need no copy.
// The map keeps no order: whoever walks it does not meet the rows as the table lists them. A key
// edited in the table has to be edited in the same way wherever it is passed to toLocal, or the
// English look-up misses.
const std::unordered_map<std::string, std::string>& CBLocalizations::localStrings() {
    // Built at the first call and not again. The language makes threads that arrive during the
    // building wait for its end, and the const map is just read afterwards, so look-ups need no
    // lock. The lambda lets the map be filled by a loop and still be const.
    static const std::unordered_map<std::string, std::string> table = [] {
        std::unordered_map<std::string, std::string> t;
        // The texts are copied into std::string keys so that look-ups compare characters; a map
        // keyed on const char* would compare addresses. emplace leaves an entry that is already
        // there, so if a key were listed twice the first row would win and the later one be
        // ignored without notice.
        for (const auto& [zh, en] : kTable) t.emplace(zh, en);
        return t;
    }();
    return table;
}

// The two languages differ on a text the table lacks: Chinese returns it as it came, English
// returns an empty string. For example "确定" gives "确定" or "OK", while "确定!" gives itself or
// nothing. A missing row therefore shows in English alone, and a new text should be tried there.
// Placeholders pass through: "第%1行: " becomes "line %1: ", still to be handed to filledText.
std::string CBLocalizations::toLocal(std::string_view text) const {
    if (_isChinese)
        return std::string(text);
    const auto& table = localStrings();
    // The map's find takes a std::string, so the view is copied into one; the length comes from
    // the view, which need not end in a null character. The match is byte for byte: "设零" is found,
    // "设零 " with a space after it is not.
    auto it = table.find(std::string(text));
    // The end test comes first, since the end iterator must not be dereferenced. No value in the
    // table is empty, so an empty result in English means that the key was not found.
    return it == table.end() ? std::string() : it->second;
}

// Chooses from the first preference alone: {"fr_FR", "zh_CN"} gives "en_US", although Chinese
// stands second. Regions are not kept apart, so "zh-TW" gives "zh_CN" and "en_GB" gives "en_US".
// Both possible results pass isSupported, and load tells them apart.
std::string CBLocalizations::localeListener(const std::vector<std::string>& preferred) {
    // Calling front() on an empty vector is undefined, so this test must stay ahead of it; no
    // preference at all means English.
    if (preferred.empty())
        return "en_US";
    return languageOf(preferred.front()) == "zh" ? "zh_CN" : "en_US";
}

// Accepts whatever tag it is given and does not report an unknown one: "zh_CN" builds the Chinese
// object, while "en_US", "fr" and an empty tag all build the English one. A caller that has to
// tell English from a fallback to English must ask isSupported.
CBLocalizations CBLocalizations::load(std::string_view locale) {
    return CBLocalizations(languageOf(locale) == "zh");
}

// Goes by language alone, so any region passes: "en_GB" and "zh-TW" do, while "fr_FR", "C" and an
// empty tag do not. The languages named here have to keep step with load and localeListener: a
// third one added only here would be accepted and then shown in English.
bool CBLocalizations::isSupported(std::string_view locale) {
    auto lang = languageOf(locale);
    return lang == "en" || lang == "zh";
}

// Replaces %1 to %9 by the arguments, counted from one, in a single pass. A number chooses by
// position in the list, so a pattern may use numbers in another order or repeat them: "(%2 %3,
// limit %1 %3)" with {"5", "7", "A"} gives "(7 A, limit 5 A)". That lets a Chinese pattern and its
// English one share one list. Inserted text is not scanned again, so a file name that contains
// "%2" arrives unaltered. Arguments that no number names are left out.
std::string filledText(const std::string& pattern, const std::vector<std::string>& args) {
    std::string out;
    // Walking bytes works for the Chinese patterns as well: in UTF-8 no byte of a multi-byte
    // character equals '%' or a digit, so an insertion cannot split a character.
    for (std::size_t i = 0; i < pattern.size(); ++i) {
        // A place is a percent sign followed by one digit from 1 to 9. The length is tested before
        // the digit is read, so a percent sign at the very end is plain text; so are "%0" and the
        // sign in "90 % of the step". A second digit is not part of the number: "%10" is the first
        // argument followed by "0".
        if (pattern[i] == '%' && i + 1 < pattern.size() && pattern[i + 1] >= '1' &&
            pattern[i + 1] <= '9') {
            const auto n = static_cast<std::size_t>(pattern[i + 1] - '1');
            // A number beyond the list stays in the text instead of being read out of bounds:
            // "line %1: " with no arguments comes out as "line %1: ".
            if (n < args.size()) {
                out += args[n];
                ++i;
                continue;
            }
        }
        // Reached by ordinary bytes and by the percent sign of a place that was not filled. In the
        // latter case just the sign is copied here; its digit follows in the next round as an
        // ordinary byte, so the place comes out whole.
        out.push_back(pattern[i]);
    }
    return out;
}

}  // namespace rovanta
