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
    <name>CaptureChoice</name>
    <message>
        <source>candump日志文件</source>
        <translation>candump log files</translation>
    </message>
    <message>
        <source>Vector ASC文件</source>
        <translation>Vector ASC files</translation>
    </message>
    <message>
        <source>Vector BLF文件</source>
        <translation>Vector BLF files</translation>
    </message>
    <message>
        <source>CSV文件</source>
        <translation>CSV files</translation>
    </message>
    <message>
        <source>PCAN TRC文件</source>
        <translation>PCAN TRC files</translation>
    </message>
    <message>
        <source>pcapng文件</source>
        <translation>pcapng files</translation>
    </message>
    <message>
        <source>pcap文件</source>
        <translation>pcap files</translation>
    </message>
</context>
<context>
    <name>CaptureError</name>
    <message>
        <source>unknown capture format</source>
        <translation>unknown capture format</translation>
    </message>
    <message>
        <source>no reader</source>
        <translation>no reader</translation>
    </message>
    <message>
        <source>文件为空</source>
        <translation>The file is empty</translation>
    </message>
    <message>
        <source>文件第%1行格式错误: (%2)</source>
        <translation>Line %1 of the file is malformed: (%2)</translation>
    </message>
    <message>
        <source>文件第%1行过长(超过%2字节)</source>
        <translation>Line %1 of the file is too long (over %2 bytes)</translation>
    </message>
    <message>
        <source>文件第%1行读取失败: %2</source>
        <translation>Reading line %1 of the file failed: %2</translation>
    </message>
    <message>
        <source>文件第%1行是CAN FD帧, 不支持</source>
        <translation>Line %1 of the file is a CAN FD frame, not supported</translation>
    </message>
    <message>
        <source>文件第%1行不是有效的UTF-8文本</source>
        <translation>Line %1 of the file is not valid UTF-8 text</translation>
    </message>
    <message>
        <source>文件第%1行是空行</source>
        <translation>Line %1 of the file is empty</translation>
    </message>
    <message>
        <source>文件第%1行不是CSV文件的标题行(应为%2)</source>
        <translation>Line %1 of the file is not the CSV header line (expected %2)</translation>
    </message>
    <message>
        <source>文件第%1行的TRC版本%2不支持(支持1.0, 1.1, 2.0, 2.1)</source>
        <translation>Line %1 of the file: TRC version %2 not supported (supported: 1.0, 1.1, 2.0, 2.1)</translation>
    </message>
    <message>
        <source>文件第%1行不是ASC文件头(应以date或base开始)</source>
        <translation>Line %1 of the file is not an ASC header (must start with date or base)</translation>
    </message>
    <message>
        <source>不是ASC文件: 没有date或base文件头</source>
        <translation>Not an ASC file: no date or base header</translation>
    </message>
    <message>
        <source>不是pcapng或pcap文件: 文件太短</source>
        <translation>Not a pcapng or pcap file: too short</translation>
    </message>
    <message>
        <source>不是pcapng或pcap文件: 开头标识不符</source>
        <translation>Not a pcapng or pcap file: wrong magic number</translation>
    </message>
    <message>
        <source>pcap文件头不完整</source>
        <translation>Incomplete pcap file header</translation>
    </message>
    <message>
        <source>不支持的pcap版本: %1.%2</source>
        <translation>Unsupported pcap version: %1.%2</translation>
    </message>
    <message>
        <source>不是SocketCAN抓包: 链路类型为%1, 应为227</source>
        <translation>Not a SocketCAN capture: link type %1, expected 227</translation>
    </message>
    <message>
        <source>文件第%1字节处的时间戳超出范围</source>
        <translation>Timestamp out of range at byte %1 of the file</translation>
    </message>
    <message>
        <source>文件第%1字节处的CAN包过短: %2字节</source>
        <translation>CAN packet too short at byte %1 of the file: %2 bytes</translation>
    </message>
    <message>
        <source>文件第%1字节处的接口数超过%2</source>
        <translation>More than %2 interfaces at byte %1 of the file</translation>
    </message>
    <message>
        <source>文件第%1字节处的接口选项超出块长度</source>
        <translation>Interface option past the block length at byte %1 of the file</translation>
    </message>
    <message>
        <source>文件第%1字节处的时间戳分辨率不支持: %2</source>
        <translation>Unsupported timestamp resolution at byte %1 of the file: %2</translation>
    </message>
    <message>
        <source>文件中没有SocketCAN(链路类型227)的接口</source>
        <translation>The file has no SocketCAN interface (link type 227)</translation>
    </message>
    <message>
        <source>文件第%1字节处的块不完整, 文件被截断</source>
        <translation>Incomplete block at byte %1 of the file: the file is truncated</translation>
    </message>
    <message>
        <source>文件第%1字节处的节头字节序标识非法</source>
        <translation>Invalid byte-order magic in the section header at byte %1 of the file</translation>
    </message>
    <message>
        <source>文件第%1字节处的块长度非法: %2</source>
        <translation>Invalid block length at byte %1 of the file: %2</translation>
    </message>
    <message>
        <source>文件第%1字节处的包引用了不存在的接口%2</source>
        <translation>Packet at byte %1 of the file refers to interface %2, which does not exist</translation>
    </message>
    <message>
        <source>文件第%1字节处的块长度不合理: %2</source>
        <translation>Implausible block length at byte %1 of the file: %2</translation>
    </message>
    <message>
        <source>文件第%1字节处的块首尾长度不一致</source>
        <translation>Block lengths at start and end differ at byte %1 of the file</translation>
    </message>
    <message>
        <source>文件第%1字节处的pcapng版本不支持: %2.%3</source>
        <translation>Unsupported pcapng version at byte %1 of the file: %2.%3</translation>
    </message>
    <message>
        <source>文件第%1字节处的包长度超出块长度: %2</source>
        <translation>Packet length past the block length at byte %1 of the file: %2</translation>
    </message>
    <message>
        <source>文件第%1字节处的包头不完整, 文件被截断</source>
        <translation>Incomplete packet header at byte %1 of the file: the file is truncated</translation>
    </message>
    <message>
        <source>文件第%1字节处的包长度不合理: %2</source>
        <translation>Implausible packet length at byte %1 of the file: %2</translation>
    </message>
    <message>
        <source>文件第%1字节处的包不完整, 文件被截断</source>
        <translation>Incomplete packet at byte %1 of the file: the file is truncated</translation>
    </message>
    <message>
        <source>不是BLF文件: 文件头不是LOGG</source>
        <translation>Not a BLF file: the header is not LOGG</translation>
    </message>
    <message>
        <source>BLF文件头长度非法: %1</source>
        <translation>Invalid BLF header length: %1</translation>
    </message>
    <message>
        <source>BLF文件头不完整</source>
        <translation>Incomplete BLF header</translation>
    </message>
    <message>
        <source>文件第%1字节处的容器中对象损坏(缺少LOBJ)</source>
        <translation>Damaged object in the container at byte %1 of the file (no LOBJ)</translation>
    </message>
    <message>
        <source>文件第%1字节处的容器中对象长度非法: %2</source>
        <translation>Invalid object length in the container at byte %1 of the file: %2</translation>
    </message>
    <message>
        <source>文件第%1字节处的容器不完整</source>
        <translation>Incomplete container at byte %1 of the file</translation>
    </message>
    <message>
        <source>文件第%1字节处的容器长度不合理: %2字节</source>
        <translation>Implausible container length at byte %1 of the file: %2 bytes</translation>
    </message>
    <message>
        <source>文件第%1字节处的容器压缩方式不支持: %2</source>
        <translation>Unsupported container compression at byte %1 of the file: %2</translation>
    </message>
    <message>
        <source>文件第%1字节处的容器不完整, 文件被截断</source>
        <translation>Incomplete container at byte %1 of the file: the file is truncated</translation>
    </message>
    <message>
        <source>zlib初始化失败</source>
        <translation>zlib initialisation failed</translation>
    </message>
    <message>
        <source>文件第%1字节处的容器解压后超过%2字节</source>
        <translation>Container at byte %1 of the file is larger than %2 bytes when inflated</translation>
    </message>
    <message>
        <source>文件第%1字节处的容器压缩数据不完整</source>
        <translation>Incomplete compressed data in the container at byte %1 of the file</translation>
    </message>
    <message>
        <source>文件第%1字节处的容器解压失败: %2</source>
        <translation>Inflating the container at byte %1 of the file failed: %2</translation>
    </message>
    <message>
        <source>文件第%1字节处的对象不完整, 文件被截断</source>
        <translation>Incomplete object at byte %1 of the file: the file is truncated</translation>
    </message>
    <message>
        <source>文件第%1字节处不是BLF对象(缺少LOBJ)</source>
        <translation>No BLF object at byte %1 of the file (no LOBJ)</translation>
    </message>
    <message>
        <source>文件第%1字节处的对象长度非法: %2</source>
        <translation>Invalid object length at byte %1 of the file: %2</translation>
    </message>
    <message>
        <source>文件第%1字节处的容器中最后一个对象不完整</source>
        <translation>The last object in the container at byte %1 of the file is incomplete</translation>
    </message>
    <message>
        <source>文件在第%1字节处结束, 文件头记录%2个对象, 只有%3个, 文件被截断</source>
        <translation>The file ends at byte %1; its header counts %2 objects, it holds %3: the file is truncated</translation>
    </message>
    <message>
        <source>zlib压缩失败</source>
        <translation>zlib compression failed</translation>
    </message>
    <message>
        <source>加载数据文件OK!</source>
        <translation>Capture loaded OK!</translation>
    </message>
    <message>
        <source>加载数据文件失败!:%1</source>
        <translation>Loading the capture failed!: %1</translation>
    </message>
    <message>
        <source>保存到文件OK!</source>
        <translation>Saved to file OK!</translation>
    </message>
    <message>
        <source>保存到文件失败!:%1</source>
        <translation>Saving to file failed!: %1</translation>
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
    <name>EthError</name>
    <message>
        <source>等待回复超时!</source>
        <translation>Timed out waiting for the reply!</translation>
    </message>
    <message>
        <source>网口初始化失败!(请检查ip是否连接或端口是否已占用...)</source>
        <translation>Network initialisation failed! (check that the IP is connected and the port is free...)</translation>
    </message>
    <message>
        <source>网络连接超时!</source>
        <translation>Network timeout!</translation>
    </message>
    <message>
        <source>返回结尾非法 (%1)</source>
        <translation>Invalid reply ending (%1)</translation>
    </message>
    <message>
        <source>IP地址输入非法!</source>
        <translation>Invalid IP address!</translation>
    </message>
    <message>
        <source>IP地址为空或非法!</source>
        <translation>IP address empty or invalid!</translation>
    </message>
    <message>
        <source>子网掩码输入非法!</source>
        <translation>Invalid netmask!</translation>
    </message>
    <message>
        <source>网关地址输入非法!</source>
        <translation>Invalid gateway address!</translation>
    </message>
    <message>
        <source>DNS地址输入非法!</source>
        <translation>Invalid DNS address!</translation>
    </message>
    <message>
        <source>设备名输入非法!</source>
        <translation>Invalid device name!</translation>
    </message>
    <message>
        <source>设备名为空!</source>
        <translation>The device name is empty!</translation>
    </message>
    <message>
        <source>设备名包含非法字符!</source>
        <translation>The device name holds invalid characters!</translation>
    </message>
    <message>
        <source>回复数据包过短 (%1字节)</source>
        <translation>Reply too short (%1 bytes)</translation>
    </message>
    <message>
        <source>文件过大, 块号超出65535!</source>
        <translation>File too large: block number past 65535!</translation>
    </message>
    <message>
        <source>(blk-%1, %2)</source>
        <translation>(blk-%1, %2)</translation>
    </message>
    <message>
        <source>用户中断!</source>
        <translation>Stopped by the user!</translation>
    </message>
    <message>
        <source>%1: 网络连接超时!</source>
        <translation>%1: network timeout!</translation>
    </message>
    <message>
        <source>%1失败: %2</source>
        <translation>%1 failed: %2</translation>
    </message>
    <message>
        <source>发送数据包</source>
        <translation>Sending</translation>
    </message>
    <message>
        <source>%1: 文件发送完成!</source>
        <translation>%1: file sent!</translation>
    </message>
    <message>
        <source>ping设备IP失败: %1</source>
        <translation>Pinging the device IP failed: %1</translation>
    </message>
    <message>
        <source>查找升级设备..OK! (%1 %2)</source>
        <translation>Looking for the device in upgrade mode..OK! (%1 %2)</translation>
    </message>
    <message>
        <source>查找升级设备..OK! (ip=%1 mac=%2)</source>
        <translation>Looking for the device in upgrade mode..OK! (ip=%1 mac=%2)</translation>
    </message>
    <message>
        <source>刷新设备列表失败! (%1)</source>
        <translation>Refreshing the device list failed! (%1)</translation>
    </message>
    <message>
        <source>刷新设备列表OK!</source>
        <translation>Device list refreshed OK!</translation>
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
    <message>
        <source>报文名:</source>
        <translation>Message:</translation>
    </message>
    <message>
        <source>DBC中报文名的全部或一部分, 不分大小写</source>
        <translation>A message name of the DBC or part of it, any case</translation>
    </message>
    <message>
        <source>没有名为&quot;%1&quot;的报文</source>
        <translation>No message named &quot;%1&quot;</translation>
    </message>
</context>
<context>
    <name>FrameTable</name>
    <message>
        <source>序号</source>
        <translation>No.</translation>
    </message>
    <message>
        <source>时间(s)</source>
        <translation>Time (s)</translation>
    </message>
    <message>
        <source>方向</source>
        <translation>Dir</translation>
    </message>
    <message>
        <source>帧ID</source>
        <translation>ID</translation>
    </message>
    <message>
        <source> 帧类型 </source>
        <translation> Type </translation>
    </message>
    <message>
        <source> 帧格式 </source>
        <translation> Format </translation>
    </message>
    <message>
        <source>数据长度</source>
        <translation>DLC</translation>
    </message>
    <message>
        <source>数据(HEX)</source>
        <translation>Data (hex)</translation>
    </message>
    <message>
        <source>扩展帧</source>
        <translation>Extended</translation>
    </message>
    <message>
        <source>标准帧</source>
        <translation>Standard</translation>
    </message>
    <message>
        <source>远程帧</source>
        <translation>Remote</translation>
    </message>
    <message>
        <source>数据帧</source>
        <translation>Data</translation>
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
    <message>
        <source>绝对时间</source>
        <translation>Absolute time</translation>
    </message>
    <message>
        <source>与上一行时差</source>
        <translation>Delta to previous row</translation>
    </message>
    <message>
        <source>与同ID上一帧时差</source>
        <translation>Delta to previous frame of the ID</translation>
    </message>
    <message>
        <source>相对时间</source>
        <translation>Relative time</translation>
    </message>
    <message>
        <source>绘制曲线 (信号 %1)...</source>
        <translation>Plot (signal %1)...</translation>
    </message>
    <message>
        <source>加载DBC...</source>
        <translation>Load DBC...</translation>
    </message>
    <message>
        <source>加载一个或多个DBC文件, 启动时自动重新加载</source>
        <translation>Load one or more DBC files; they are loaded again at the next start</translation>
    </message>
    <message>
        <source>卸载DBC</source>
        <translation>Unload DBC</translation>
    </message>
    <message>
        <source>显示报文名列</source>
        <translation>Show the message name column</translation>
    </message>
    <message>
        <source>加载DBC文件</source>
        <translation>Load DBC files</translation>
    </message>
    <message>
        <source>DBC文件 (*.dbc);;所有文件 (*)</source>
        <translation>DBC files (*.dbc);;All files (*)</translation>
    </message>
    <message>
        <source>找不到DBC文件 %1</source>
        <translation>DBC file not found: %1</translation>
    </message>
    <message>
        <source>无法读取DBC文件 %1: %2</source>
        <translation>Cannot read the DBC file %1: %2</translation>
    </message>
    <message>
        <source>DBC文件 %1 第 %2 行无法识别, 已跳过: %3</source>
        <translation>DBC file %1, line %2 not understood, skipped: %3</translation>
    </message>
    <message>
        <source> (共 %1 行有误)</source>
        <translation> (%1 lines in error)</translation>
    </message>
    <message>
        <source>已加载DBC: %1 (%2 个报文, %3 个信号)</source>
        <translation>DBC loaded: %1 (%2 messages, %3 signals)</translation>
    </message>
    <message>
        <source>已卸载DBC</source>
        <translation>DBC unloaded</translation>
    </message>
</context>
<context>
    <name>InputError</name>
    <message>
        <source>发送数据格式非法: %1</source>
        <translation>Invalid send data: %1</translation>
    </message>
    <message>
        <source>标准帧ID非法! (最大7FF)</source>
        <translation>Invalid standard ID! (max. 7FF)</translation>
    </message>
    <message>
        <source>扩展帧ID非法! (最大1FFF_FFFF)</source>
        <translation>Invalid extended ID! (max. 1FFF_FFFF)</translation>
    </message>
    <message>
        <source>数据格式非法: %1</source>
        <translation>Invalid data: %1</translation>
    </message>
    <message>
        <source>数据超过%1字节</source>
        <translation>Data longer than %1 bytes</translation>
    </message>
    <message>
        <source>帧ID格式非法: %1</source>
        <translation>Invalid frame ID: %1</translation>
    </message>
    <message>
        <source>请输入帧ID或数据</source>
        <translation>Enter an ID or data</translation>
    </message>
    <message>
        <source>ID超出范围(0-7FF)</source>
        <translation>ID out of range (0-7FF)</translation>
    </message>
    <message>
        <source>ID超出范围(0-1FFFFFFF)</source>
        <translation>ID out of range (0-1FFFFFFF)</translation>
    </message>
    <message>
        <source>长度须为0-8</source>
        <translation>DLC must be 0-8</translation>
    </message>
    <message>
        <source>数据超过8字节</source>
        <translation>Data longer than 8 bytes</translation>
    </message>
    <message>
        <source>远程帧不能带计数</source>
        <translation>A remote frame cannot carry a counter</translation>
    </message>
    <message>
        <source>字节不在长度内</source>
        <translation>Byte outside the DLC</translation>
    </message>
    <message>
        <source>JSON格式错误: %1</source>
        <translation>JSON error: %1</translation>
    </message>
    <message>
        <source>不是周期发送列表文件</source>
        <translation>Not a transmit list file</translation>
    </message>
    <message>
        <source>第%1行: 数值无效</source>
        <translation>Row %1: invalid value</translation>
    </message>
    <message>
        <source>第%1行: 数据无效</source>
        <translation>Row %1: invalid data</translation>
    </message>
    <message>
        <source>第%1行: 未知的生成方式 %2</source>
        <translation>Row %1: unknown generator %2</translation>
    </message>
</context>
<context>
    <name>Int2</name>
    <message>
        <source>整数转换时格式非法: %1</source>
        <translation>Invalid integer: %1</translation>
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
    <name>PerIdView</name>
    <message>
        <source>帧ID</source>
        <translation>ID</translation>
    </message>
    <message>
        <source>帧类型</source>
        <translation>Type</translation>
    </message>
    <message>
        <source>帧数</source>
        <translation>Count</translation>
    </message>
    <message>
        <source>数据长度</source>
        <translation>DLC</translation>
    </message>
    <message>
        <source>数据(HEX)</source>
        <translation>Data (hex)</translation>
    </message>
    <message>
        <source>方向</source>
        <translation>Dir</translation>
    </message>
    <message>
        <source>周期(ms)</source>
        <translation>Cycle (ms)</translation>
    </message>
    <message>
        <source>最小周期(ms)</source>
        <translation>Min. cycle (ms)</translation>
    </message>
    <message>
        <source>平均周期(ms)</source>
        <translation>Mean cycle (ms)</translation>
    </message>
    <message>
        <source>最大周期(ms)</source>
        <translation>Max. cycle (ms)</translation>
    </message>
    <message>
        <source>首次出现(s)</source>
        <translation>First (s)</translation>
    </message>
    <message>
        <source>最后出现(s)</source>
        <translation>Last (s)</translation>
    </message>
    <message>
        <source>报文名/信号</source>
        <translation>Message/Signal</translation>
    </message>
    <message>
        <source>信号值</source>
        <translation>Value</translation>
    </message>
    <message>
        <source>单位</source>
        <translation>Unit</translation>
    </message>
    <message>
        <source>值描述</source>
        <translation>Value text</translation>
    </message>
    <message>
        <source>原始值</source>
        <translation>Raw</translation>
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
    <message>
        <source>DBC信号</source>
        <translation>DBC signal</translation>
    </message>
    <message>
        <source>报文 %1 的信号, 单位和比例取自DBC</source>
        <translation>Signals of message %1; unit and scaling from the DBC</translation>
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
    <name>RecvError</name>
    <message>
        <source>接收数据包失败: %1</source>
        <translation>Receiving failed: %1</translation>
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
    <message>
        <source>报文名</source>
        <translation>Message</translation>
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
    <name>UsbMessage</name>
    <message>
        <source>串口已关闭!</source>
        <translation>Serial port closed!</translation>
    </message>
    <message>
        <source>串口关闭失败!</source>
        <translation>Closing the serial port failed!</translation>
    </message>
    <message>
        <source>串口打开成功, 开始设置总线..</source>
        <translation>Serial port open, setting up the bus..</translation>
    </message>
    <message>
        <source>串口打开失败...</source>
        <translation>Opening the serial port failed...</translation>
    </message>
    <message>
        <source>比特率设置非法: (%1)</source>
        <translation>Invalid bit rate: (%1)</translation>
    </message>
    <message>
        <source>总线设置异常: %1</source>
        <translation>Bus setup error: %1</translation>
    </message>
    <message>
        <source>总线设置成功, 正在打开总线...</source>
        <translation>Bus set up, opening the bus...</translation>
    </message>
    <message>
        <source>总线设置不一致!</source>
        <translation>Bus setup does not match!</translation>
    </message>
    <message>
        <source>总线设置超时!</source>
        <translation>Bus setup timed out!</translation>
    </message>
    <message>
        <source>打开总线失败: %1</source>
        <translation>Opening the bus failed: %1</translation>
    </message>
    <message>
        <source>总线打开成功!</source>
        <translation>Bus open!</translation>
    </message>
    <message>
        <source>总线打开失败!</source>
        <translation>Opening the bus failed!</translation>
    </message>
    <message>
        <source>打开总线超时!</source>
        <translation>Opening the bus timed out!</translation>
    </message>
    <message>
        <source>打开总线异常: %1</source>
        <translation>Error opening the bus: %1</translation>
    </message>
    <message>
        <source>关闭总线: 成功!</source>
        <translation>Closing the bus: OK!</translation>
    </message>
    <message>
        <source>关闭总线: 失败!</source>
        <translation>Closing the bus: failed!</translation>
    </message>
    <message>
        <source>发送数据包失败: %1</source>
        <translation>Sending failed: %1</translation>
    </message>
    <message>
        <source>比特率 (0000)</source>
        <translation>Bit rate (0000)</translation>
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
        <source>不支持此文件格式</source>
        <translation>File format not supported</translation>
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
    <message>
        <source>IP地址(:%1)</source>
        <translation>IP address (:%1)</translation>
    </message>
    <message>
        <source>MAC地址</source>
        <translation>MAC address</translation>
    </message>
    <message>
        <source>版本</source>
        <translation>Version</translation>
    </message>
    <message>
        <source>站名</source>
        <translation>Station name</translation>
    </message>
</context>
</TS>
