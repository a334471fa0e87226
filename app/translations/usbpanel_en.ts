<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="en" sourcelanguage="zh_CN">
<context>
    <name>LinkExplanation</name>
    <message>
        <location filename="../link_explanation.cpp" line="16"/>
        <source>低速 (1.5 Mbit/s)</source>
        <translation>low speed (1.5 Mbit/s)</translation>
    </message>
    <message>
        <location filename="../link_explanation.cpp" line="17"/>
        <source>全速 (12 Mbit/s)</source>
        <translation>full speed (12 Mbit/s)</translation>
    </message>
    <message>
        <location filename="../link_explanation.cpp" line="18"/>
        <source>高速 (480 Mbit/s)</source>
        <translation>high speed (480 Mbit/s)</translation>
    </message>
    <message>
        <location filename="../link_explanation.cpp" line="19"/>
        <source>超高速 (5 Gbit/s)</source>
        <translation>super speed (5 Gbit/s)</translation>
    </message>
    <message>
        <location filename="../link_explanation.cpp" line="22"/>
        <source>速度未知</source>
        <translation>unknown speed</translation>
    </message>
    <message>
        <location filename="../link_explanation.cpp" line="35"/>
        <source>解决办法: udev 规则 %1 已安装, 它让本地桌面会话 (uaccess) 和 %2 组的用户打开面板。经 ssh 登录或没有桌面会话时, 请加入 %2 组, 然后重新登录:
%3
在安装规则之前插上的面板需要重新插拔。</source>
        <translation>Fix: the udev rule %1 is installed; it lets local desktop sessions (uaccess) and the users of the %2 group open the panel. Over ssh or without a desktop session, join the %2 group, then log in again:
%3
A panel plugged in before the rule was installed needs replugging.</translation>
    </message>
    <message>
        <location filename="../link_explanation.cpp" line="42"/>
        <source>解决办法: 软件包安装的 udev 规则 %1 让本地桌面会话 (uaccess) 和 %2 组的用户 (例如经 ssh 登录时) 打开面板, 但它没有安装。请安装软件包, 或执行
%3
经 ssh 登录或没有桌面会话时, 再加入 %2 组, 然后重新登录:
%4</source>
        <translation>Fix: the udev rule %1, installed with the package, lets local desktop sessions (uaccess) and the users of the %2 group (over ssh, say) open the panel, but it is not installed. Install the package, or run
%3
Over ssh or without a desktop session, also join the %2 group, then log in again:
%4</translation>
    </message>
    <message>
        <location filename="../link_explanation.cpp" line="34"/>
        <source>解决办法: 关闭上面所说占用面板的程序, 面板空出后本程序会自动连接。</source>
        <translation>Fix: close the program named above that holds the panel; the window links up by itself once the panel is free.</translation>
    </message>
    <message>
        <location filename="../link_explanation.cpp" line="36"/>
        <source>解决办法: 面板在打开时断开了, 请重新插上。</source>
        <translation>Fix: the panel went away while it was being opened; plug it in again.</translation>
    </message>
    <message>
        <location filename="../link_explanation.cpp" line="46"/>
        <source>找到面板, 但无法打开: %1</source>
        <translation>A panel was found but cannot be opened: %1</translation>
    </message>
    <message>
        <location filename="../link_explanation.cpp" line="56"/>
        <source>已连接面板: 总线 %1, 端口 %2, 设备 %3, %4</source>
        <translation>Panel linked: bus %1, port %2, device %3, %4</translation>
    </message>
    <message>
        <location filename="../link_explanation.cpp" line="55"/>
        <source>未知</source>
        <translation>unknown</translation>
    </message>
    <message>
        <location filename="../link_explanation.cpp" line="62"/>
        <source>未找到面板 %1 — 请检查连接线和电源</source>
        <translation>no panel %1 found — check the cable and power</translation>
    </message>
    <message>
        <location filename="../link_explanation.cpp" line="77"/>
        <source>与面板的连接已断开</source>
        <translation>the link to the panel has ended</translation>
    </message>
</context>
<context>
    <name>usbpanel::CoreTexts</name>
    <message>
        <location filename="../core_texts.cpp" line="11"/>
        <source>对不起, 本程序只支持JPEG和BMP图形格式</source>
        <translation>Sorry, this program only supports JPEG and BMP pictures</translation>
    </message>
</context>
<context>
    <name>usbpanel::Dialogs</name>
    <message>
        <location filename="../dialogs.cpp" line="15"/>
        <source>图形文件 (*.jpg *.jpeg *.bmp)</source>
        <translation>Pictures (*.jpg *.jpeg *.bmp)</translation>
    </message>
    <message>
        <location filename="../dialogs.cpp" line="16"/>
        <source>所有文件 (*)</source>
        <translation>All files (*)</translation>
    </message>
</context>
<context>
    <name>usbpanel::TForm1</name>
    <message>
        <location filename="../Unit1.cpp" line="99"/>
        <source>打开文件</source>
        <translation>Open file</translation>
    </message>
    <message>
        <location filename="../Unit1.cpp" line="100"/>
        <source>打开图形</source>
        <translation>Open picture</translation>
    </message>
    <message>
        <location filename="../Unit1.cpp" line="101"/>
        <source>小图拉伸</source>
        <translation>Stretch</translation>
    </message>
    <message>
        <location filename="../Unit1.cpp" line="103"/>
        <source>颜色选项</source>
        <translation>Colours</translation>
    </message>
    <message>
        <location filename="../Unit1.cpp" line="106"/>
        <source>反色</source>
        <translation>Inv.</translation>
    </message>
    <message>
        <location filename="../Unit1.cpp" line="118"/>
        <source>下载到DF</source>
        <translation>Download to DF</translation>
    </message>
    <message>
        <location filename="../Unit1.cpp" line="119"/>
        <location filename="../Unit1.cpp" line="137"/>
        <source>下载</source>
        <translation>Download</translation>
    </message>
    <message>
        <location filename="../Unit1.cpp" line="123"/>
        <source>显示控制</source>
        <translation>Display</translation>
    </message>
    <message>
        <location filename="../Unit1.cpp" line="136"/>
        <source>下载到LCD</source>
        <translation>Download to LCD</translation>
    </message>
    <message>
        <location filename="../Unit1.cpp" line="223"/>
        <source>下载过程中与面板的连接断开了, 面板上的图片不完整。请在指示灯变红后重新下载。</source>
        <translation>The panel was lost during the download: the picture on it is incomplete. Download again once the lamp is red.</translation>
    </message>
    <message>
        <location filename="../Unit1.cpp" line="298"/>
        <source>亮  度:</source>
        <translation>Brightness:</translation>
    </message>
    <message>
        <location filename="../Unit1.cpp" line="299"/>
        <source>对比度:</source>
        <translation>Contrast:</translation>
    </message>
    <message>
        <location filename="../Unit1.cpp" line="300"/>
        <source>饱和度:</source>
        <translation>Saturation:</translation>
    </message>
</context>
</TS>
