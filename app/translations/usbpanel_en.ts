<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="en" sourcelanguage="zh_CN">
<context>
    <name>LinkExplanation</name>
    <message>
        <location filename="../link_explanation.cpp" line="20"/>
        <source>低速 (1.5 Mbit/s)</source>
        <translation>low speed (1.5 Mbit/s)</translation>
    </message>
    <message>
        <location filename="../link_explanation.cpp" line="21"/>
        <source>全速 (12 Mbit/s)</source>
        <translation>full speed (12 Mbit/s)</translation>
    </message>
    <message>
        <location filename="../link_explanation.cpp" line="22"/>
        <source>高速 (480 Mbit/s)</source>
        <translation>high speed (480 Mbit/s)</translation>
    </message>
    <message>
        <location filename="../link_explanation.cpp" line="23"/>
        <source>超高速 (5 Gbit/s)</source>
        <translation>super speed (5 Gbit/s)</translation>
    </message>
    <message>
        <location filename="../link_explanation.cpp" line="26"/>
        <source>速度未知</source>
        <translation>unknown speed</translation>
    </message>
    <message>
        <location filename="../link_explanation.cpp" line="126"/>
        <source>已连接面板: 总线 %1, 端口 %2, 设备 %3, %4</source>
        <translation>Panel linked: bus %1, port %2, device %3, %4</translation>
    </message>
    <message>
        <location filename="../link_explanation.cpp" line="125"/>
        <source>未知</source>
        <translation>unknown</translation>
    </message>
    <message>
        <location filename="../link_explanation.cpp" line="33"/>
        <source>面板 %1</source>
        <translation>the panel %1</translation>
    </message>
    <message>
        <location filename="../link_explanation.cpp" line="34"/>
        <source>面板 %1 (总线 %2, 设备 %3)</source>
        <translation>the panel %1 (bus %2, device %3)</translation>
    </message>
    <message>
        <location filename="../link_explanation.cpp" line="44"/>
        <source>找到%1, 但您没有打开它的权限。</source>
        <translation>Found %1, but you are not allowed to open it.</translation>
    </message>
    <message>
        <location filename="../link_explanation.cpp" line="45"/>
        <source>找到%1, 但另一个程序正占用着它。</source>
        <translation>Found %1, but another program holds it.</translation>
    </message>
    <message>
        <location filename="../link_explanation.cpp" line="46"/>
        <source>找到%1, 但它在打开时断开了。</source>
        <translation>Found %1, but it went away while it was being opened.</translation>
    </message>
    <message>
        <location filename="../link_explanation.cpp" line="50"/>
        <source>找到%1, 但无法打开它。</source>
        <translation>Found %1, but it cannot be opened.</translation>
    </message>
    <message>
        <location filename="../link_explanation.cpp" line="71"/>
        <source>udev 规则已安装 (%1): 它让在本机桌面登录的用户 (uaccess) 和 %2 组的成员打开面板。
如果您经 ssh 登录或没有桌面会话, 请加入 %2 组, 然后重新登录:
%3</source>
        <translation>The udev rule is installed (%1): it lets the user logged in at the local desktop (uaccess) and the members of the %2 group open the panel.
If you are logged in over ssh or have no desktop session, join the %2 group, then log in again:
%3</translation>
    </message>
    <message>
        <location filename="../link_explanation.cpp" line="74"/>
        <source>在安装规则之前插上的面板需要重新插拔。</source>
        <translation>A panel plugged in before the rule was installed needs replugging.</translation>
    </message>
    <message>
        <location filename="../link_explanation.cpp" line="77"/>
        <source>udev 规则没有安装 (软件包把它装在 %1)。请安装软件包, 或执行:
%2
然后重新插拔面板。
经 ssh 登录或没有桌面会话时, 还要加入 %3 组, 然后重新登录:
%4</source>
        <translation>The udev rule is not installed (the package puts it at %1). Install the package, or run:
%2
then replug the panel.
Over ssh or without a desktop session, also join the %3 group, then log in again:
%4</translation>
    </message>
    <message>
        <location filename="../link_explanation.cpp" line="86"/>
        <source>解决办法: 关闭占用面板的程序, 面板空出后本程序会自动连接。</source>
        <translation>Fix: close the program that holds the panel; the window links up by itself once the panel is free.</translation>
    </message>
    <message>
        <location filename="../link_explanation.cpp" line="88"/>
        <source>解决办法: 请重新插上面板。</source>
        <translation>Fix: plug the panel in again.</translation>
    </message>
    <message>
        <location filename="../link_explanation.cpp" line="102"/>
        <source>udev 规则已安装: 请在本机桌面登录, 或加入 %1 组后重新登录。</source>
        <translation>The udev rule is installed: log in at the local desktop, or join the %1 group and log in again.</translation>
    </message>
    <message>
        <location filename="../link_explanation.cpp" line="104"/>
        <source>udev 规则没有安装: 请安装软件包。</source>
        <translation>The udev rule is not installed: install the package.</translation>
    </message>
    <message>
        <location filename="../link_explanation.cpp" line="115"/>
        <source>系统给出的原因: %1</source>
        <translation>What the system said: %1</translation>
    </message>
    <message>
        <location filename="../link_explanation.cpp" line="136"/>
        <source>未找到面板 %1 — 请检查连接线和电源</source>
        <translation>no panel %1 found — check the cable and power</translation>
    </message>
    <message>
        <location filename="../link_explanation.cpp" line="132"/>
        <source>与面板的连接已断开</source>
        <translation>the link to the panel has ended</translation>
    </message>
</context>
<context>
    <name>NoticeBox</name>
    <message>
        <location filename="../notice_box.cpp" line="27"/>
        <source>复制命令</source>
        <translation>Copy commands</translation>
    </message>
    <message>
        <location filename="../notice_box.cpp" line="34"/>
        <source>已复制</source>
        <translation>Copied</translation>
    </message>
</context>
<context>
    <name>WindowAccessibility</name>
    <message>
        <location filename="../window_accessibility.cpp" line="37"/>
        <source>此控件不起作用</source>
        <translation>This control has no effect</translation>
    </message>
    <message>
        <location filename="../window_accessibility.cpp" line="38"/>
        <source>图片区</source>
        <translation>Picture area</translation>
    </message>
    <message>
        <location filename="../window_accessibility.cpp" line="38"/>
        <source>将下载到面板的 800 x 480 图片</source>
        <translation>The 800 x 480 picture that goes to the panel</translation>
    </message>
    <message>
        <location filename="../window_accessibility.cpp" line="39"/>
        <source>图片</source>
        <translation>Picture</translation>
    </message>
    <message>
        <location filename="../window_accessibility.cpp" line="39"/>
        <source>将下载到面板的图片; 可以把图片文件拖放到这里</source>
        <translation>The picture that goes to the panel; a picture file can be dropped here</translation>
    </message>
    <message>
        <location filename="../window_accessibility.cpp" line="40"/>
        <source>打开图形</source>
        <translation>Open picture</translation>
    </message>
    <message>
        <location filename="../window_accessibility.cpp" line="40"/>
        <source>选择要显示在面板上的 JPEG 或 BMP 图片 (Ctrl+O)</source>
        <translation>Choose the JPEG or BMP picture to show on the panel (Ctrl+O)</translation>
    </message>
    <message>
        <location filename="../window_accessibility.cpp" line="41"/>
        <source>小图拉伸</source>
        <translation>Stretch small pictures</translation>
    </message>
    <message>
        <location filename="../window_accessibility.cpp" line="44"/>
        <source>反色</source>
        <translation>Invert colours</translation>
    </message>
    <message>
        <location filename="../window_accessibility.cpp" line="45"/>
        <source>下载进度</source>
        <translation>Download progress</translation>
    </message>
    <message>
        <location filename="../window_accessibility.cpp" line="45"/>
        <source>图片下载到面板的进度</source>
        <translation>How much of the picture has gone to the panel</translation>
    </message>
    <message>
        <location filename="../window_accessibility.cpp" line="46"/>
        <source>下载到DF</source>
        <translation>Download to DF</translation>
    </message>
    <message>
        <location filename="../window_accessibility.cpp" line="46"/>
        <source>此按钮始终不可用</source>
        <translation>This button is never available</translation>
    </message>
    <message>
        <location filename="../window_accessibility.cpp" line="47"/>
        <source>DF 地址</source>
        <translation>DF address</translation>
    </message>
    <message>
        <location filename="../window_accessibility.cpp" line="48"/>
        <source>亮度</source>
        <translation>Brightness</translation>
    </message>
    <message>
        <location filename="../window_accessibility.cpp" line="48"/>
        <source>面板的亮度, 0 到 255</source>
        <translation>The panel&apos;s brightness, 0 to 255</translation>
    </message>
    <message>
        <location filename="../window_accessibility.cpp" line="49"/>
        <source>对比度</source>
        <translation>Contrast</translation>
    </message>
    <message>
        <location filename="../window_accessibility.cpp" line="49"/>
        <source>面板的对比度, 0 到 255</source>
        <translation>The panel&apos;s contrast, 0 to 255</translation>
    </message>
    <message>
        <location filename="../window_accessibility.cpp" line="50"/>
        <source>饱和度</source>
        <translation>Saturation</translation>
    </message>
    <message>
        <location filename="../window_accessibility.cpp" line="50"/>
        <source>面板的饱和度, 0 到 255</source>
        <translation>The panel&apos;s saturation, 0 to 255</translation>
    </message>
    <message>
        <location filename="../window_accessibility.cpp" line="51"/>
        <source>调节亮度</source>
        <translation>Step brightness</translation>
    </message>
    <message>
        <location filename="../window_accessibility.cpp" line="51"/>
        <source>上下箭头把面板的亮度加减 1</source>
        <translation>The up and down arrows step the panel&apos;s brightness by 1</translation>
    </message>
    <message>
        <location filename="../window_accessibility.cpp" line="52"/>
        <source>调节对比度</source>
        <translation>Step contrast</translation>
    </message>
    <message>
        <location filename="../window_accessibility.cpp" line="52"/>
        <source>上下箭头把面板的对比度加减 1</source>
        <translation>The up and down arrows step the panel&apos;s contrast by 1</translation>
    </message>
    <message>
        <location filename="../window_accessibility.cpp" line="53"/>
        <source>调节饱和度</source>
        <translation>Step saturation</translation>
    </message>
    <message>
        <location filename="../window_accessibility.cpp" line="53"/>
        <source>上下箭头把面板的饱和度加减 1</source>
        <translation>The up and down arrows step the panel&apos;s saturation by 1</translation>
    </message>
    <message>
        <location filename="../window_accessibility.cpp" line="54"/>
        <source>下载到LCD</source>
        <translation>Download to LCD</translation>
    </message>
    <message>
        <location filename="../window_accessibility.cpp" line="54"/>
        <source>把图片下载到面板</source>
        <translation>Download the picture to the panel</translation>
    </message>
    <message>
        <location filename="../window_accessibility.cpp" line="55"/>
        <source>图片 X 位置</source>
        <translation>Picture X position</translation>
    </message>
    <message>
        <location filename="../window_accessibility.cpp" line="55"/>
        <source>小图片左边缘所在的列</source>
        <translation>The column of a small picture&apos;s left edge</translation>
    </message>
    <message>
        <location filename="../window_accessibility.cpp" line="56"/>
        <source>图片 Y 位置</source>
        <translation>Picture Y position</translation>
    </message>
    <message>
        <location filename="../window_accessibility.cpp" line="56"/>
        <source>小图片上边缘所在的行</source>
        <translation>The row of a small picture&apos;s top edge</translation>
    </message>
    <message>
        <location filename="../window_accessibility.cpp" line="57"/>
        <source>左右移动图片</source>
        <translation>Move the picture left or right</translation>
    </message>
    <message>
        <location filename="../window_accessibility.cpp" line="57"/>
        <source>上下箭头把小图片右移或左移 1 个像素</source>
        <translation>The up and down arrows move a small picture 1 pixel right or left</translation>
    </message>
    <message>
        <location filename="../window_accessibility.cpp" line="58"/>
        <source>上下移动图片</source>
        <translation>Move the picture up or down</translation>
    </message>
    <message>
        <location filename="../window_accessibility.cpp" line="58"/>
        <source>上下箭头把小图片下移或上移 1 个像素</source>
        <translation>The up and down arrows move a small picture 1 pixel down or up</translation>
    </message>
    <message>
        <location filename="../window_accessibility.cpp" line="59"/>
        <source>面板连接</source>
        <translation>Panel link</translation>
    </message>
    <message>
        <location filename="../window_accessibility.cpp" line="60"/>
        <source>连接指示灯</source>
        <translation>Link lamp</translation>
    </message>
    <message>
        <location filename="../window_accessibility.cpp" line="80"/>
        <source>已连接</source>
        <translation>linked</translation>
    </message>
    <message>
        <location filename="../window_accessibility.cpp" line="80"/>
        <source>未连接</source>
        <translation>not linked</translation>
    </message>
</context>
<context>
    <name>usbpanel::CoreTexts</name>
    <message>
        <location filename="../../picture/picture_session.h" line="23"/>
        <source>对不起, 本程序只支持JPEG和BMP图形格式</source>
        <translation>Sorry, this program only supports JPEG and BMP pictures</translation>
    </message>
</context>
<context>
    <name>usbpanel::Dialogs</name>
    <message>
        <location filename="../dialogs.cpp" line="17"/>
        <source>图形文件 (*.jpg *.bmp)</source>
        <translation>Pictures (*.jpg *.bmp)</translation>
    </message>
    <message>
        <location filename="../dialogs.cpp" line="18"/>
        <source>所有文件 (*)</source>
        <translation>All files (*)</translation>
    </message>
</context>
<context>
    <name>usbpanel::PictureErrors</name>
    <message>
        <location filename="../picture_error_text.cpp" line="28"/>
        <source>无法打开图片文件: 文件不存在</source>
        <translation>%0</translation>
    </message>
    <message>
        <location filename="../picture_error_text.cpp" line="29"/>
        <source>无法打开图片文件: 没有读取它的权限</source>
        <translation>%0</translation>
    </message>
    <message>
        <location filename="../picture_error_text.cpp" line="30"/>
        <source>无法打开图片文件: 这是一个文件夹</source>
        <translation>%0</translation>
    </message>
    <message>
        <location filename="../picture_error_text.cpp" line="31"/>
        <source>无法打开图片文件: 它不是普通文件</source>
        <translation>%0</translation>
    </message>
    <message>
        <location filename="../picture_error_text.cpp" line="32"/>
        <source>无法打开图片文件: 文件大于 %1 MiB</source>
        <translation>%0</translation>
    </message>
    <message>
        <location filename="../picture_error_text.cpp" line="37"/>
        <location filename="../picture_error_text.cpp" line="114"/>
        <source>无法打开图片文件</source>
        <translation>%0</translation>
    </message>
    <message>
        <location filename="../picture_error_text.cpp" line="38"/>
        <source>无法读取图片文件</source>
        <translation>%0</translation>
    </message>
    <message>
        <location filename="../picture_error_text.cpp" line="40"/>
        <source>JPEG 图片有 %1 像素, 即使按 1/8 大小解码也超过 %2 像素</source>
        <translation>%0</translation>
    </message>
    <message>
        <location filename="../picture_error_text.cpp" line="41"/>
        <source>这不是 BMP 文件: 它不以 &quot;BM&quot; 开头</source>
        <translation>%0</translation>
    </message>
    <message>
        <location filename="../picture_error_text.cpp" line="42"/>
        <source>BMP 文件不完整, 比文件头所说的短</source>
        <translation>%0</translation>
    </message>
    <message>
        <location filename="../picture_error_text.cpp" line="44"/>
        <source>不支持的 BMP 压缩方式 %1: 请把图片另存为不压缩的 BMP 或 JPEG 文件</source>
        <translation>%0</translation>
    </message>
    <message>
        <location filename="../picture_error_text.cpp" line="46"/>
        <source>不支持每像素 %1 位的 BMP (可读 1, 2, 4, 8, 16, 24 和 32 位)</source>
        <translation>%0</translation>
    </message>
    <message>
        <location filename="../picture_error_text.cpp" line="48"/>
        <source>不支持的 BMP 文件头大小 %1: 文件已损坏或是本程序不能读的变体</source>
        <translation>%0</translation>
    </message>
    <message>
        <location filename="../picture_error_text.cpp" line="49"/>
        <source>BMP 文件头已损坏</source>
        <translation>%0</translation>
    </message>
    <message>
        <location filename="../picture_error_text.cpp" line="51"/>
        <source>BMP 图片太大 (%1 像素): 最多可打开 %2 像素的图片, 请先缩小</source>
        <translation>%0</translation>
    </message>
    <message>
        <location filename="../picture_error_text.cpp" line="79"/>
        <source>这不是 JPEG 文件</source>
        <translation>%0</translation>
    </message>
    <message>
        <location filename="../picture_error_text.cpp" line="80"/>
        <source>文件是空的</source>
        <translation>%0</translation>
    </message>
    <message>
        <location filename="../picture_error_text.cpp" line="81"/>
        <source>文件不完整, 在图片结束前就断了</source>
        <translation>%0</translation>
    </message>
    <message>
        <location filename="../picture_error_text.cpp" line="83"/>
        <source>图片的宽或高超出 JPEG 解码能处理的范围</source>
        <translation>%0</translation>
    </message>
    <message>
        <location filename="../picture_error_text.cpp" line="84"/>
        <source>不支持这种 JPEG 编码方式</source>
        <translation>%0</translation>
    </message>
    <message>
        <location filename="../picture_error_text.cpp" line="85"/>
        <source>不支持这种 JPEG 颜色空间</source>
        <translation>%0</translation>
    </message>
    <message>
        <location filename="../picture_error_text.cpp" line="86"/>
        <source>JPEG 文件的扫描段太多</source>
        <translation>%0</translation>
    </message>
    <message>
        <location filename="../picture_error_text.cpp" line="89"/>
        <source>文件中的 JPEG 数据已损坏</source>
        <translation>%0</translation>
    </message>
    <message>
        <location filename="../picture_error_text.cpp" line="122"/>
        <source>文件: %1</source>
        <translation>File: %1</translation>
    </message>
</context>
<context>
    <name>usbpanel::TForm1</name>
    <message>
        <location filename="../Unit1.cpp" line="100"/>
        <source>打开文件</source>
        <translation>Open file</translation>
    </message>
    <message>
        <location filename="../Unit1.cpp" line="101"/>
        <source>打开图形</source>
        <translation>Open picture</translation>
    </message>
    <message>
        <location filename="../Unit1.cpp" line="102"/>
        <source>小图拉伸</source>
        <translation>Stretch</translation>
    </message>
    <message>
        <location filename="../Unit1.cpp" line="104"/>
        <source>颜色选项</source>
        <translation>Colours</translation>
    </message>
    <message>
        <location filename="../Unit1.cpp" line="107"/>
        <source>反色</source>
        <translation>Inv.</translation>
    </message>
    <message>
        <location filename="../Unit1.cpp" line="119"/>
        <source>下载到DF</source>
        <translation>Download to DF</translation>
    </message>
    <message>
        <location filename="../Unit1.cpp" line="120"/>
        <location filename="../Unit1.cpp" line="138"/>
        <source>下载</source>
        <translation>Download</translation>
    </message>
    <message>
        <location filename="../Unit1.cpp" line="124"/>
        <source>显示控制</source>
        <translation>Display</translation>
    </message>
    <message>
        <location filename="../Unit1.cpp" line="137"/>
        <source>下载到LCD</source>
        <translation>Download to LCD</translation>
    </message>
    <message>
        <location filename="../Unit1.cpp" line="232"/>
        <source>下载过程中与面板的连接断开了, 面板上的图片不完整。请在指示灯变红后重新下载。</source>
        <translation>The panel was lost during the download: the picture on it is incomplete. Download again once the lamp is red.</translation>
    </message>
    <message>
        <location filename="../Unit1.cpp" line="316"/>
        <source>亮  度:</source>
        <translation>Brightness:</translation>
    </message>
    <message>
        <location filename="../Unit1.cpp" line="317"/>
        <source>对比度:</source>
        <translation>Contrast:</translation>
    </message>
    <message>
        <location filename="../Unit1.cpp" line="318"/>
        <source>饱和度:</source>
        <translation>Saturation:</translation>
    </message>
</context>
<context>
    <name>usbpanel::VirtualPanelWindow</name>
    <message>
        <location filename="../virtual_panel_window.cpp" line="62"/>
        <source>虚拟面板</source>
        <translation>Virtual panel</translation>
    </message>
    <message>
        <location filename="../virtual_panel_window.cpp" line="75"/>
        <source>实际大小</source>
        <translation>Actual size</translation>
    </message>
    <message>
        <location filename="../virtual_panel_window.cpp" line="126"/>
        <source>亮度 %1   对比度 %2   饱和度 %3</source>
        <translation>Brightness %1   Contrast %2   Saturation %3</translation>
    </message>
    <message>
        <location filename="../virtual_panel_window.cpp" line="130"/>
        <source>已收到的像素字节: %1</source>
        <translation>Pixel bytes received: %1</translation>
    </message>
    <message>
        <location filename="../virtual_panel_window.cpp" line="132"/>
        <source>虚拟面板: 亮度 %1, 对比度 %2, 饱和度 %3, 已收到 %4 个像素字节</source>
        <translation>Virtual panel: brightness %1, contrast %2, saturation %3, %4 pixel bytes received</translation>
    </message>
    <message>
        <location filename="../virtual_panel_window.cpp" line="139"/>
        <source>已插入</source>
        <translation>Plugged in</translation>
    </message>
    <message>
        <location filename="../virtual_panel_window.cpp" line="139"/>
        <source>已拔出</source>
        <translation>Unplugged</translation>
    </message>
    <message>
        <location filename="../virtual_panel_window.cpp" line="140"/>
        <source>拔出</source>
        <translation>Unplug</translation>
    </message>
    <message>
        <location filename="../virtual_panel_window.cpp" line="140"/>
        <source>插入</source>
        <translation>Plug in</translation>
    </message>
</context>
</TS>
