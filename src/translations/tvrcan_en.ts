<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="en" sourcelanguage="zh_CN">
<context>
    <name>BusStatsBar</name>
    <message>
        <source>帧率为最近1秒内的帧数; 负载按每帧在总线上的位数估算, 位填充按帧内容精确计算 (exact stuffing), 含帧间隔3位</source>
        <translation>Frame rates count the frames of the last second; the bus load adds up each frame&apos;s bits on the bus, stuff bits counted exactly from its content, plus the 3-bit interframe space</translation>
    </message>
    <message>
        <source>接收: %1 帧/秒   发送: %2 帧/秒   峰值: %3 帧/秒   总线负载: %4% (峰值 %5%, @%6bps)</source>
        <translation>Rx: %1 frames/s   Tx: %2 frames/s   Peak: %3 frames/s   Bus load: %4% (peak %5%, @%6bps)</translation>
    </message>
</context>
<context>
    <name>EthDeviceRow</name>
    <message>
        <source>网关IP:</source>
        <translation>Gateway IP:</translation>
    </message>
    <message>
        <source>连接..</source>
        <translation>Connect..</translation>
    </message>
</context>
<context>
    <name>FindBar</name>
    <message>
        <source>查找 帧ID:</source>
        <translation>Find ID:</translation>
    </message>
    <message>
        <source>如 0x100, 0x200-0x2FF</source>
        <translation>e.g. 0x100, 0x200-0x2FF</translation>
    </message>
    <message>
        <source>帧ID或ID列表, 格式同帧ID过滤</source>
        <translation>An ID or a list of IDs, written as in the ID filter</translation>
    </message>
    <message>
        <source>数据:</source>
        <translation>Data:</translation>
    </message>
    <message>
        <source>如 11 ?? 33</source>
        <translation>e.g. 11 ?? 33</translation>
    </message>
    <message>
        <source>十六进制字节, ?? 表示任意字节</source>
        <translation>Hex bytes; ?? matches any byte</translation>
    </message>
    <message>
        <source>上一个</source>
        <translation>Previous</translation>
    </message>
    <message>
        <source>下一个</source>
        <translation>Next</translation>
    </message>
    <message>
        <source>未找到</source>
        <translation>Not found</translation>
    </message>
    <message>
        <source>已从另一端继续查找</source>
        <translation>Wrapped around</translation>
    </message>
</context>
<context>
    <name>FrameViews</name>
    <message>
        <source>报文列表</source>
        <translation>Trace</translation>
    </message>
    <message>
        <source>按ID统计</source>
        <translation>Per ID</translation>
    </message>
    <message>
        <source>时间列: %1</source>
        <translation>Time column: %1</translation>
    </message>
    <message>
        <source>绘制曲线 (帧ID %1)...</source>
        <translation>Plot (ID %1)...</translation>
    </message>
</context>
<context>
    <name>LoadSparkline</name>
    <message>
        <source>最近60秒的总线负载</source>
        <translation>Bus load over the last 60 s</translation>
    </message>
</context>
<context>
    <name>PlotFieldDialog</name>
    <message>
        <source>绘制曲线 - 帧ID %1</source>
        <translation>Plot - ID %1</translation>
    </message>
    <message>
        <source>数据字节</source>
        <translation>Data byte</translation>
    </message>
    <message>
        <source>位段</source>
        <translation>Bit field</translation>
    </message>
    <message>
        <source>Intel (小端)</source>
        <translation>Intel (little-endian)</translation>
    </message>
    <message>
        <source>Motorola (大端)</source>
        <translation>Motorola (big-endian)</translation>
    </message>
    <message>
        <source>有符号</source>
        <translation>Signed</translation>
    </message>
    <message>
        <source>起始位</source>
        <translation>Start bit</translation>
    </message>
    <message>
        <source>长度(位)</source>
        <translation>Length (bits)</translation>
    </message>
    <message>
        <source>字节序</source>
        <translation>Byte order</translation>
    </message>
    <message>
        <source>比例</source>
        <translation>Scale</translation>
    </message>
    <message>
        <source>偏移</source>
        <translation>Offset</translation>
    </message>
    <message>
        <source>确定</source>
        <translation>OK</translation>
    </message>
    <message>
        <source>取消</source>
        <translation>Cancel</translation>
    </message>
</context>
<context>
    <name>PlotWidget</name>
    <message>
        <source>无数据</source>
        <translation>No data</translation>
    </message>
</context>
<context>
    <name>PlotWindow</name>
    <message>
        <source>曲线</source>
        <translation>Plot</translation>
    </message>
    <message>
        <source> 秒</source>
        <translation> s</translation>
    </message>
    <message>
        <source>全部</source>
        <translation>All</translation>
    </message>
    <message>
        <source>删除全部曲线</source>
        <translation>Remove all curves</translation>
    </message>
    <message>
        <source>显示最近:</source>
        <translation>Show last:</translation>
    </message>
</context>
<context>
    <name>ReplayController</name>
    <message>
        <source>回放数据文件</source>
        <translation>Replay capture</translation>
    </message>
    <message>
        <source>固定速率(帧/秒)</source>
        <translation>Fixed rate (frames/s)</translation>
    </message>
    <message>
        <source>无限</source>
        <translation>Until stopped</translation>
    </message>
    <message>
        <source>只回放过滤显示的帧</source>
        <translation>Only the frames the filters show</translation>
    </message>
    <message>
        <source>开始回放</source>
        <translation>Start replay</translation>
    </message>
    <message>
        <source>停止回放</source>
        <translation>Stop replay</translation>
    </message>
    <message>
        <source>文件:</source>
        <translation>File:</translation>
    </message>
    <message>
        <source>速度倍率:</source>
        <translation>Speed:</translation>
    </message>
    <message>
        <source>循环次数:</source>
        <translation>Loops:</translation>
    </message>
    <message>
        <source>设备未连接, 回放已停止!</source>
        <translation>Device not connected, replay stopped!</translation>
    </message>
    <message>
        <source>请先连接设备!</source>
        <translation>Connect a device first!</translation>
    </message>
    <message>
        <source>回放文件中没有帧!</source>
        <translation>The replay file holds no frames!</translation>
    </message>
    <message>
        <source>回放开始...</source>
        <translation>Replay started...</translation>
    </message>
    <message>
        <source>回放已停止: 已发送%1帧</source>
        <translation>Replay stopped: %1 frames sent</translation>
    </message>
    <message>
        <source>回放完成: 已发送%1帧</source>
        <translation>Replay finished: %1 frames sent</translation>
    </message>
    <message>
        <source>%1 / %2 帧, %3 / %4 s</source>
        <translation>%1 / %2 frames, %3 / %4 s</translation>
    </message>
    <message>
        <source>%1 帧, %2 s</source>
        <translation>%1 frames, %2 s</translation>
    </message>
</context>
<context>
    <name>TabViewModel</name>
    <message>
        <source>时刻</source>
        <translation>Time of day</translation>
    </message>
    <message>
        <source>行间隔(s)</source>
        <translation>Delta row (s)</translation>
    </message>
    <message>
        <source>同ID间隔(s)</source>
        <translation>Delta ID (s)</translation>
    </message>
</context>
<context>
    <name>Titles</name>
    <message>
        <source>Telvoro-CAN调试助手-V%1%2</source>
        <extracomment>No ordinary blanks: use no-break spaces (U+00A0) between words.</extracomment>
        <translation>Telvoro&#xa0;CAN&#xa0;Workbench-V%1%2</translation>
    </message>
    <message>
        <source>Telvoro-USB转CAN调试助手-V%1%2</source>
        <extracomment>No ordinary blanks: use no-break spaces (U+00A0) between words.</extracomment>
        <translation>Telvoro&#xa0;USB&#xa0;to&#xa0;CAN&#xa0;Workbench-V%1%2</translation>
    </message>
    <message>
        <source>Telvoro-ETH转CAN调试助手-V%1%2</source>
        <extracomment>No ordinary blanks: use no-break spaces (U+00A0) between words.</extracomment>
        <translation>Telvoro&#xa0;ETH&#xa0;to&#xa0;CAN&#xa0;Workbench-V%1%2</translation>
    </message>
</context>
<context>
    <name>TxListWidget</name>
    <message>
        <source>启用</source>
        <translation>On</translation>
    </message>
    <message>
        <source>帧ID(H)</source>
        <translation>ID (hex)</translation>
    </message>
    <message>
        <source>类型</source>
        <translation>Type</translation>
    </message>
    <message>
        <source>格式</source>
        <translation>Format</translation>
    </message>
    <message>
        <source>长度</source>
        <translation>DLC</translation>
    </message>
    <message>
        <source>数据(H)</source>
        <translation>Data (hex)</translation>
    </message>
    <message>
        <source>周期(ms)</source>
        <translation>Cycle (ms)</translation>
    </message>
    <message>
        <source>次数</source>
        <translation>Count</translation>
    </message>
    <message>
        <source>生成</source>
        <translation>Generate</translation>
    </message>
    <message>
        <source>字节</source>
        <translation>Byte</translation>
    </message>
    <message>
        <source>已发送</source>
        <translation>Sent</translation>
    </message>
    <message>
        <source>实测/抖动(ms)</source>
        <translation>Mean/jitter (ms)</translation>
    </message>
    <message>
        <source>状态</source>
        <translation>Status</translation>
    </message>
    <message>
        <source>备注</source>
        <translation>Comment</translation>
    </message>
    <message>
        <source>添加</source>
        <translation>Add</translation>
    </message>
    <message>
        <source>删除</source>
        <translation>Remove</translation>
    </message>
    <message>
        <source>复制</source>
        <translation>Duplicate</translation>
    </message>
    <message>
        <source>上移</source>
        <translation>Up</translation>
    </message>
    <message>
        <source>下移</source>
        <translation>Down</translation>
    </message>
    <message>
        <source>立即发送</source>
        <translation>Send now</translation>
    </message>
    <message>
        <source>全部开始</source>
        <translation>Start all</translation>
    </message>
    <message>
        <source>全部停止</source>
        <translation>Stop all</translation>
    </message>
    <message>
        <source>导入</source>
        <translation>Import</translation>
    </message>
    <message>
        <source>导出</source>
        <translation>Export</translation>
    </message>
    <message>
        <source>周期发送列表 (*.json)</source>
        <translation>Transmit list (*.json)</translation>
    </message>
    <message>
        <source>导入周期发送列表</source>
        <translation>Import transmit list</translation>
    </message>
    <message>
        <source>导入失败: %1</source>
        <translation>Import failed: %1</translation>
    </message>
    <message>
        <source>导出周期发送列表</source>
        <translation>Export transmit list</translation>
    </message>
    <message>
        <source>导出失败: %1</source>
        <translation>Export failed: %1</translation>
    </message>
    <message>
        <source>标准帧</source>
        <translation>Standard</translation>
    </message>
    <message>
        <source>扩展帧</source>
        <translation>Extended</translation>
    </message>
    <message>
        <source>数据帧</source>
        <translation>Data</translation>
    </message>
    <message>
        <source>远程帧</source>
        <translation>Remote</translation>
    </message>
    <message>
        <source>无</source>
        <translation>None</translation>
    </message>
    <message>
        <source>计数</source>
        <translation>Counter</translation>
    </message>
    <message>
        <source>异或校验</source>
        <translation>XOR checksum</translation>
    </message>
    <message>
        <source>ID无效</source>
        <translation>invalid ID</translation>
    </message>
    <message>
        <source>长度无效</source>
        <translation>invalid length</translation>
    </message>
    <message>
        <source>数据无效</source>
        <translation>invalid data</translation>
    </message>
    <message>
        <source>周期无效</source>
        <translation>invalid cycle</translation>
    </message>
    <message>
        <source>次数无效</source>
        <translation>invalid count</translation>
    </message>
    <message>
        <source>字节无效</source>
        <translation>invalid byte</translation>
    </message>
    <message>
        <source>无效: %1</source>
        <translation>Invalid: %1</translation>
    </message>
    <message>
        <source>请先连接设备!</source>
        <translation>Connect a device first!</translation>
    </message>
    <message>
        <source>没有可周期发送的有效行!</source>
        <translation>No valid row to send!</translation>
    </message>
    <message numerus="yes">
        <source>%n行无效, 未发送</source>
        <translation>
            <numerusform>%n row invalid, not sent</numerusform>
            <numerusform>%n rows invalid, not sent</numerusform>
        </translation>
    </message>
    <message>
        <source>第%1行无效: %2</source>
        <translation>Row %1 invalid: %2</translation>
    </message>
</context>
<context>
    <name>UsbDeviceRow</name>
    <message>
        <source>刷新</source>
        <translation>Refresh</translation>
    </message>
    <message>
        <source>比特率(0000)</source>
        <translation>Bit rate (0000)</translation>
    </message>
    <message>
        <source>CAN比特率</source>
        <translation>CAN bit rate</translation>
    </message>
    <message>
        <source>打开</source>
        <translation>Open</translation>
    </message>
    <message>
        <source>关闭</source>
        <translation>Close</translation>
    </message>
</context>
<context>
    <name>WinAbout</name>
    <message>
        <source>关于...</source>
        <translation>About...</translation>
    </message>
</context>
<context>
    <name>WinBoot</name>
    <message>
        <source>固件升级</source>
        <translation>Firmware upgrade</translation>
    </message>
    <message>
        <source>请先重启设备并进入BOOT升级模式, ping一下设备, 然后选择合适的固件升级文件...</source>
        <translation>Restart the device into BOOT upgrade mode, ping it, then choose the firmware file...</translation>
    </message>
    <message>
        <source>设备进入BOOT模式升级时的IP地址:</source>
        <translation>Device IP address in BOOT mode:</translation>
    </message>
    <message>
        <source>(网关型号 A)</source>
        <translation>(gateway model A)</translation>
    </message>
    <message>
        <source>(网关型号 B)</source>
        <translation>(gateway model B)</translation>
    </message>
    <message>
        <source>广播方式</source>
        <translation>Broadcast</translation>
    </message>
    <message>
        <source>开始升级</source>
        <translation>Start upgrade</translation>
    </message>
    <message>
        <source>提 示: </source>
        <translation>Message: </translation>
    </message>
    <message>
        <source>请确保设备当前处于BOOT升级模式!</source>
        <translation>Make sure the device is in BOOT upgrade mode!</translation>
    </message>
    <message>
        <source>设备IP地址非法!</source>
        <translation>Invalid device IP address!</translation>
    </message>
    <message>
        <source>%1: 固件文件名非法!</source>
        <translation>%1: invalid firmware file name!</translation>
    </message>
    <message>
        <source>请先ping一下是否连接正常!</source>
        <translation>Ping the device first to check the connection!</translation>
    </message>
    <message>
        <source>%1: 文件无法打开!</source>
        <translation>%1: cannot open the file!</translation>
    </message>
    <message>
        <source>%1: 文件长度为零!</source>
        <translation>%1: the file is empty!</translation>
    </message>
    <message>
        <source>正在进行%1...</source>
        <translation>%1 in progress...</translation>
    </message>
    <message>
        <source>用户中断!</source>
        <translation>Stopped by the user!</translation>
    </message>
    <message>
        <source>按ESC可终止PING...</source>
        <translation>Press Esc to stop the ping...</translation>
    </message>
    <message>
        <source>请先选择合适的网卡!</source>
        <translation>Choose a network adapter first!</translation>
    </message>
    <message>
        <source>ping设备IP失败: %1</source>
        <translation>Ping of the device IP failed: %1</translation>
    </message>
    <message>
        <source>查找升级设备超时!</source>
        <translation>No upgrade device answered in time!</translation>
    </message>
    <message>
        <source>已终止ping!</source>
        <translation>Ping stopped!</translation>
    </message>
    <message>
        <source>正在ping...</source>
        <translation>Pinging...</translation>
    </message>
    <message>
        <source>ping设备OK!</source>
        <translation>Device answered the ping!</translation>
    </message>
    <message>
        <source>设备没有响应!</source>
        <translation>The device does not answer!</translation>
    </message>
</context>
<context>
    <name>WinMain</name>
    <message>
        <source>接收</source>
        <translation>Receive</translation>
    </message>
    <message>
        <source>停止</source>
        <translation>Stop</translation>
    </message>
    <message>
        <source>清空</source>
        <translation>Clear</translation>
    </message>
    <message>
        <source>加载</source>
        <translation>Load</translation>
    </message>
    <message>
        <source>保存</source>
        <translation>Save</translation>
    </message>
    <message>
        <source>滚动到顶部</source>
        <translation>Scroll to top</translation>
    </message>
    <message>
        <source>滚动到底部</source>
        <translation>Scroll to bottom</translation>
    </message>
    <message>
        <source>帧过滤选择:</source>
        <translation>Show frames:</translation>
    </message>
    <message>
        <source>标准帧</source>
        <translation>Standard</translation>
    </message>
    <message>
        <source>扩展帧</source>
        <translation>Extended</translation>
    </message>
    <message>
        <source>数据帧</source>
        <translation>Data</translation>
    </message>
    <message>
        <source>远程帧</source>
        <translation>Remote</translation>
    </message>
    <message>
        <source>帧ID过滤</source>
        <translation>ID filter</translation>
    </message>
    <message>
        <source>只显示列表中的ID号</source>
        <translation>Show only the IDs in the list</translation>
    </message>
    <message>
        <source>发送区</source>
        <translation>Send</translation>
    </message>
    <message>
        <source>帧ID</source>
        <translation>Frame ID</translation>
    </message>
    <message>
        <source>16进制</source>
        <translation>Hex</translation>
    </message>
    <message>
        <source>十进制</source>
        <translation>Decimal</translation>
    </message>
    <message>
        <source>帧ID递增</source>
        <translation>Increment ID</translation>
    </message>
    <message>
        <source>帧数据(HEX)</source>
        <translation>Data (hex)</translation>
    </message>
    <message>
        <source>帧ID类型</source>
        <translation>ID type</translation>
    </message>
    <message>
        <source>帧格式</source>
        <translation>Frame format</translation>
    </message>
    <message>
        <source>自发自收</source>
        <translation>Loopback</translation>
    </message>
    <message>
        <source>发送次数</source>
        <translation>Send count</translation>
    </message>
    <message>
        <source>发送间隔(ms)</source>
        <translation>Interval (ms)</translation>
    </message>
    <message>
        <source>每次发送帧数</source>
        <translation>Frames per send</translation>
    </message>
    <message>
        <source>每帧间隔(us)</source>
        <translation>Frame gap (us)</translation>
    </message>
    <message>
        <source>发送</source>
        <translation>Send</translation>
    </message>
    <message>
        <source>发送数据</source>
        <translation>Send data</translation>
    </message>
    <message>
        <source>发送次数为0表示周期循环发送</source>
        <translation>Send count 0: send until stopped</translation>
    </message>
    <message>
        <source>提 示: </source>
        <translation>Message: </translation>
    </message>
    <message>
        <source>Tx计数:</source>
        <translation>Tx count:</translation>
    </message>
    <message>
        <source>Rx计数:</source>
        <translation>Rx count:</translation>
    </message>
    <message>
        <source>丢帧:</source>
        <translation>Lost frames:</translation>
    </message>
    <message>
        <source>文件</source>
        <translation>File</translation>
    </message>
    <message>
        <source>设置</source>
        <translation>Settings</translation>
    </message>
    <message>
        <source>帮助</source>
        <translation>Help</translation>
    </message>
    <message>
        <source>新建 (Ctrl+N)</source>
        <translation>New (Ctrl+N)</translation>
    </message>
    <message>
        <source>打开 (Ctrl+O)</source>
        <translation>Open (Ctrl+O)</translation>
    </message>
    <message>
        <source>保存 (Ctrl+S)</source>
        <translation>Save (Ctrl+S)</translation>
    </message>
    <message>
        <source>回放数据文件...</source>
        <translation>Replay capture...</translation>
    </message>
    <message>
        <source>退出</source>
        <translation>Exit</translation>
    </message>
    <message>
        <source>窗口最大化显示</source>
        <translation>Maximized window</translation>
    </message>
    <message>
        <source>窗口置顶显示</source>
        <translation>Stay on top</translation>
    </message>
    <message>
        <source>详细设置 ....</source>
        <translation>Options ....</translation>
    </message>
    <message>
        <source>关于...</source>
        <translation>About...</translation>
    </message>
    <message>
        <source>关于</source>
        <translation>About</translation>
    </message>
    <message>
        <source>加载数据文件失败!:%1</source>
        <translation>Loading the file failed!: %1</translation>
    </message>
    <message>
        <source>周期发送</source>
        <translation>Transmit list</translation>
    </message>
    <message>
        <source>网络接收缓冲区溢出: 系统不提供计数, 未计入</source>
        <translation>Socket receive buffer overflow: the system gives no count, not counted</translation>
    </message>
    <message>
        <source>网络接收缓冲区溢出: %1 帧</source>
        <translation>Socket receive buffer overflow: %1 frames</translation>
    </message>
    <message>
        <source>网络接收缓冲区溢出: %1 个数据报 (帧数未知, 按每个数据报 1 帧计)</source>
        <translation>Socket receive buffer overflow: %1 datagrams (frames unknown, counted as 1 frame each)</translation>
    </message>
    <message>
        <source>接收队列溢出: %1 帧</source>
        <translation>Receive queue overflow: %1 frames</translation>
    </message>
    <message>
        <source>接收队列溢出: %1 字节</source>
        <translation>Receive queue overflow: %1 bytes</translation>
    </message>
    <message>
        <source>串口重新同步丢弃: %1 字节, %2 帧</source>
        <translation>Serial resync dropped: %1 bytes, %2 frames</translation>
    </message>
    <message>
        <source>输入格式非法!</source>
        <translation>Invalid input!</translation>
    </message>
    <message>
        <source>保存到文件OK!</source>
        <translation>Saved to file OK!</translation>
    </message>
    <message>
        <source>保存到文件失败!:%1</source>
        <translation>Saving to file failed!: %1</translation>
    </message>
    <message>
        <source>不支持此文件格式</source>
        <translation>File format not supported</translation>
    </message>
    <message>
        <source>加载数据文件OK!</source>
        <translation>File loaded OK!</translation>
    </message>
</context>
<context>
    <name>WinOption</name>
    <message>
        <source>清空所有设置...</source>
        <translation>Clear all settings...</translation>
    </message>
    <message>
        <source>是否清空所有设置?
需要退出并重启程序...</source>
        <translation>Clear all settings?
The program then exits and must be started again...</translation>
    </message>
</context>
<context>
    <name>WinOptionEth</name>
    <message>
        <source>选项</source>
        <translation>Options</translation>
    </message>
    <message>
        <source>扫描端口</source>
        <translation>Scan port</translation>
    </message>
    <message>
        <source>最大帧数</source>
        <translation>Max. frames</translation>
    </message>
    <message>
        <source>启动发送时清除计数</source>
        <translation>Clear counters when sending starts</translation>
    </message>
    <message>
        <source>启动接收时清除计数</source>
        <translation>Clear counters when receiving starts</translation>
    </message>
    <message>
        <source>是否显示发送数据</source>
        <translation>Show sent frames</translation>
    </message>
    <message>
        <source>最大接收时间</source>
        <translation>Max. receive time</translation>
    </message>
    <message>
        <source>tftp超时(s)</source>
        <translation>TFTP timeout (s)</translation>
    </message>
    <message>
        <source>tftp块大小</source>
        <translation>TFTP block size</translation>
    </message>
    <message>
        <source>窗口最大化显示</source>
        <translation>Start maximized</translation>
    </message>
    <message>
        <source>总线比特率(仅用于负载估算)</source>
        <translation>Bus bit rate (bus load only)</translation>
    </message>
    <message>
        <source>界面语言</source>
        <translation>Language</translation>
    </message>
    <message>
        <source>(下次启动窗口时生效)</source>
        <translation>(applies at the next start of the window)</translation>
    </message>
    <message>
        <source>确定</source>
        <translation>OK</translation>
    </message>
    <message>
        <source>取消</source>
        <translation>Cancel</translation>
    </message>
    <message>
        <source>恢复默认...</source>
        <translation>Restore defaults...</translation>
    </message>
</context>
<context>
    <name>WinOptionUsb</name>
    <message>
        <source>选项</source>
        <translation>Options</translation>
    </message>
    <message>
        <source>CAN比特率</source>
        <translation>CAN bit rate</translation>
    </message>
    <message>
        <source>最大帧数</source>
        <translation>Max. frames</translation>
    </message>
    <message>
        <source>启动发送时清除计数</source>
        <translation>Clear counters when sending starts</translation>
    </message>
    <message>
        <source>启动接收时清除计数</source>
        <translation>Clear counters when receiving starts</translation>
    </message>
    <message>
        <source>显示发送数据字节</source>
        <translation>Show sent data bytes</translation>
    </message>
    <message>
        <source>最大接收时间</source>
        <translation>Max. receive time</translation>
    </message>
    <message>
        <source>窗口最大化显示</source>
        <translation>Start maximized</translation>
    </message>
    <message>
        <source>界面语言</source>
        <translation>Language</translation>
    </message>
    <message>
        <source>(下次启动窗口时生效)</source>
        <translation>(applies at the next start of the window)</translation>
    </message>
    <message>
        <source>确定</source>
        <translation>OK</translation>
    </message>
    <message>
        <source>取消</source>
        <translation>Cancel</translation>
    </message>
    <message>
        <source>恢复默认...</source>
        <translation>Restore defaults...</translation>
    </message>
</context>
<context>
    <name>WinPort</name>
    <message>
        <source>通过USB串口连接到CAN网关</source>
        <translation>CAN gateway on a USB serial port</translation>
    </message>
    <message>
        <source>通过ETH网口连接到CAN网关</source>
        <translation>CAN gateway on Ethernet</translation>
    </message>
    <message>
        <source>确定</source>
        <translation>OK</translation>
    </message>
    <message>
        <source>自动关闭本窗口</source>
        <translation>Close this window automatically</translation>
    </message>
</context>
<context>
    <name>WinScan</name>
    <message>
        <source>设备扫描</source>
        <translation>Device scan</translation>
    </message>
    <message>
        <source>网卡选择</source>
        <translation>Network adapter</translation>
    </message>
    <message>
        <source>刷新</source>
        <translation>Refresh</translation>
    </message>
    <message>
        <source>刷新网卡列表</source>
        <translation>Refresh the adapter list</translation>
    </message>
    <message>
        <source>查找网关 (F5)</source>
        <translation>Find gateways (F5)</translation>
    </message>
    <message>
        <source>IP地址</source>
        <translation>IP address</translation>
    </message>
    <message>
        <source>子网掩码</source>
        <translation>Netmask</translation>
    </message>
    <message>
        <source>网关</source>
        <translation>Gateway</translation>
    </message>
    <message>
        <source>保存IP修改</source>
        <translation>Save IP settings</translation>
    </message>
    <message>
        <source>设备名称</source>
        <translation>Device name</translation>
    </message>
    <message>
        <source>监控端口:</source>
        <translation>Monitor port:</translation>
    </message>
    <message>
        <source>保存设备名</source>
        <translation>Save name</translation>
    </message>
    <message>
        <source>设为当前设备</source>
        <translation>Use this device</translation>
    </message>
    <message>
        <source>闪烁</source>
        <translation>Blink</translation>
    </message>
    <message>
        <source>重启</source>
        <translation>Reboot</translation>
    </message>
    <message>
        <source>固件升级...</source>
        <translation>Firmware upgrade...</translation>
    </message>
    <message>
        <source>提 示: </source>
        <translation>Message: </translation>
    </message>
    <message>
        <source>请确保设备当前处于正常工作模式(非BOOT升级模式)!</source>
        <translation>Make sure the device is in normal mode (not BOOT upgrade mode)!</translation>
    </message>
    <message>
        <source>请先选择一个设备...</source>
        <translation>Select a device first...</translation>
    </message>
    <message>
        <source>刷

新

列

表

F5</source>
        <translation>S
c
a
n

F5</translation>
    </message>
    <message>
        <source>请选择合适的网卡...</source>
        <translation>Choose a network adapter...</translation>
    </message>
    <message>
        <source>选择某个设备后双击或按回车键，可设为当前设备...</source>
        <translation>Double-click a device or press Enter to make it the current device...</translation>
    </message>
    <message>
        <source>正在查找网关, 按ESC可终止...</source>
        <translation>Searching for gateways, press Esc to stop...</translation>
    </message>
    <message>
        <source>用户按了ESC键!</source>
        <translation>Stopped with Esc!</translation>
    </message>
    <message>
        <source>正在闪指示灯..</source>
        <translation>Blinking the LED..</translation>
    </message>
    <message>
        <source>闪烁请求失败! %1</source>
        <translation>Blink request failed! %1</translation>
    </message>
    <message>
        <source>正在修改设备IP..</source>
        <translation>Changing the device IP..</translation>
    </message>
    <message>
        <source>修改IP成功: 请稍后重新扫描...</source>
        <translation>IP changed: scan again in a moment...</translation>
    </message>
    <message>
        <source>修改IP失败! %1</source>
        <translation>Changing the IP failed! %1</translation>
    </message>
    <message>
        <source>正在修改设备名..</source>
        <translation>Changing the device name..</translation>
    </message>
    <message>
        <source>修改设备名成功: 请稍后重新扫描...</source>
        <translation>Name changed: scan again in a moment...</translation>
    </message>
    <message>
        <source>修改设备名失败: %1</source>
        <translation>Changing the name failed: %1</translation>
    </message>
    <message>
        <source>请先选择一个网关...</source>
        <translation>Select a gateway first...</translation>
    </message>
    <message>
        <source>正在重新启动设备...</source>
        <translation>Restarting the device...</translation>
    </message>
    <message>
        <source>发送重启指令成功: 设备正在重启, 请稍后重新扫描...</source>
        <translation>Reboot command sent: the device is restarting, scan again in a moment...</translation>
    </message>
    <message>
        <source>重启失败! %1</source>
        <translation>Reboot failed! %1</translation>
    </message>
</context>
</TS>
