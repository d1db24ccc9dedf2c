<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="zh_CN">
<context>
    <name>BookmarkPanel</name>
    <message>
        <source>All channels</source>
        <translation>所有通道</translation>
    </message>
    <message>
        <source>Time</source>
        <translation>时间</translation>
    </message>
    <message>
        <source>Channel</source>
        <translation>通道</translation>
    </message>
    <message>
        <source>Note</source>
        <translation>备注</translation>
    </message>
    <message>
        <source>Edit...</source>
        <translation>编辑...</translation>
    </message>
    <message>
        <source>Remove</source>
        <translation>删除</translation>
    </message>
    <message>
        <source>all</source>
        <translation>全部</translation>
    </message>
    <message>
        <source>Edit bookmark</source>
        <translation>编辑书签</translation>
    </message>
    <message>
        <source>Remove bookmark</source>
        <translation>删除书签</translation>
    </message>
    <message>
        <source>Remove the bookmark at %1?
%2</source>
        <translation>删除 %1 的书签?
%2</translation>
    </message>
</context>
<context>
    <name>ChannelGrid</name>
    <message>
        <source>Clock offset</source>
        <translation>时钟偏差</translation>
    </message>
    <message>
        <source>Seconds added to %1&apos;s recorder clock:</source>
        <translation>加到 %1 录像机时钟上的秒数:</translation>
    </message>
</context>
<context>
    <name>ChannelView</name>
    <message>
        <source>no recording</source>
        <translation>无录像</translation>
    </message>
    <message>
        <source>Clock offset of %1...</source>
        <translation>%1 的时钟偏差...</translation>
    </message>
    <message>
        <source>Snapshot</source>
        <translation>抓图</translation>
    </message>
</context>
<context>
    <name>EngineReason</name>
    <message>
        <source>cannot read</source>
        <translation>无法读取</translation>
    </message>
    <message>
        <source>read error</source>
        <translation>读取错误</translation>
    </message>
    <message>
        <source>cancelled</source>
        <translation>已取消</translation>
    </message>
    <message>
        <source>the container does not open</source>
        <translation>无法打开封装格式</translation>
    </message>
    <message>
        <source>no video stream</source>
        <translation>没有视频流</translation>
    </message>
    <message>
        <source>no keyframe</source>
        <translation>没有关键帧</translation>
    </message>
    <message>
        <source>empty file</source>
        <translation>空文件</translation>
    </message>
    <message>
        <source>not a regular file</source>
        <translation>不是普通文件</translation>
    </message>
    <message>
        <source>no video stream found</source>
        <translation>没有找到视频流</translation>
    </message>
    <message>
        <source>no complete picture</source>
        <translation>没有完整的画面</translation>
    </message>
    <message>
        <source>cannot index</source>
        <translation>无法索引</translation>
    </message>
</context>
<context>
    <name>EventGallery</name>
    <message>
        <source>Looking for what moved...</source>
        <translation>正在查找移动...</translation>
    </message>
    <message>
        <source>%1 at %2 by its recorder&apos;s clock, %3 s; a click goes there</source>
        <translation>%1,录像机时钟 %2,%3 秒;单击跳转到此处</translation>
    </message>
    <message>
        <source>What moved</source>
        <translation>移动</translation>
    </message>
    <message>
        <source>What moved: nothing</source>
        <translation>移动:无</translation>
    </message>
    <message numerus="yes">
        <source>What moved: %n hit(s); a click goes there</source>
        <translation>
            <numerusform>移动:%n 处;单击跳转到此处</numerusform>
        </translation>
    </message>
</context>
<context>
    <name>HoverPreview</name>
    <message>
        <source>no recording</source>
        <translation>无录像</translation>
    </message>
    <message>
        <source>...</source>
        <translation>...</translation>
    </message>
</context>
<context>
    <name>MotionPanel</name>
    <message>
        <source>Cancel</source>
        <translation>取消</translation>
    </message>
    <message>
        <source>Motion search</source>
        <translation>移动侦测搜索</translation>
    </message>
    <message>
        <source>Sensitivity</source>
        <translation>灵敏度</translation>
    </message>
    <message>
        <source>The file cannot be searched, or the region lies outside its picture</source>
        <translation>无法搜索该文件,或区域在画面之外</translation>
    </message>
    <message>
        <source>Cancelled: %1 hits</source>
        <translation>已取消:%1 处</translation>
    </message>
    <message>
        <source>Done: %1 hits</source>
        <translation>完成:%1 处</translation>
    </message>
    <message>
        <source>Searching %1 for motion in x %2, y %3, %4 x %5</source>
        <translation>正在 %1 中搜索移动:x %2,y %3,%4 x %5</translation>
    </message>
    <message>
        <source>Double click: play from here</source>
        <translation>双击:从此处播放</translation>
    </message>
</context>
<context>
    <name>QObject</name>
    <message>
        <source>1 channel</source>
        <translation>1 个通道</translation>
    </message>
    <message>
        <source>%1 channels</source>
        <translation>%1 个通道</translation>
    </message>
    <message>
        <source>Export range</source>
        <translation>导出范围</translation>
    </message>
    <message>
        <source>Choose folder...</source>
        <translation>选择文件夹...</translation>
    </message>
    <message>
        <source>Channels</source>
        <translation>通道</translation>
    </message>
    <message>
        <source>From</source>
        <translation>从</translation>
    </message>
    <message>
        <source>To</source>
        <translation>到</translation>
    </message>
    <message>
        <source>Case number</source>
        <translation>案件编号</translation>
    </message>
    <message>
        <source>Note</source>
        <translation>备注</translation>
    </message>
    <message>
        <source>Times are YYYY-MM-DD HH:MM:SS[.mmm]</source>
        <translation>时间格式为 YYYY-MM-DD HH:MM:SS[.mmm]</translation>
    </message>
    <message>
        <source>From must come before To</source>
        <translation>“从”必须早于“到”</translation>
    </message>
    <message>
        <source>As a case: report.pdf and one signed manifest over every file</source>
        <translation>作为案件：report.pdf 和一份覆盖所有文件的签名清单</translation>
    </message>
    <message>
        <source>Browse...</source>
        <translation>浏览...</translation>
    </message>
    <message>
        <source>Case folder</source>
        <translation>案件文件夹</translation>
    </message>
    <message>
        <source>Make case</source>
        <translation>生成案件</translation>
    </message>
    <message>
        <source>The case&apos;s folder</source>
        <translation>案件的文件夹</translation>
    </message>
    <message>
        <source>A case needs a folder</source>
        <translation>案件需要一个文件夹</translation>
    </message>
    <message>
        <source>A case takes a folder of its own: a new or empty one</source>
        <translation>案件需要独占一个文件夹：新的或空的</translation>
    </message>
    <message>
        <source>none: X,Y,W,H in the picture&apos;s pixels, several apart</source>
        <translation>无:X,Y,W,H(画面像素),多个以空格分隔</translation>
    </message>
    <message>
        <source>Regions covered in black in a working copy beside each file; the file itself stays as recorded</source>
        <translation>在每个文件旁的工作副本中以黑色遮盖这些区域;文件本身保持录制原样</translation>
    </message>
    <message>
        <source>Burn the recorder&apos;s time into the pictures (re-encodes the video)</source>
        <translation>将录像机时间烧录到画面中(重新编码视频)</translation>
    </message>
    <message>
        <source>this installation&apos;s key</source>
        <translation>本机安装的密钥</translation>
    </message>
    <message>
        <source>Masks</source>
        <translation>遮盖区域</translation>
    </message>
    <message>
        <source>Signing key</source>
        <translation>签名密钥</translation>
    </message>
    <message>
        <source>The signing key</source>
        <translation>签名密钥</translation>
    </message>
    <message>
        <source>Ed25519 private keys (*.pem);;All files (*)</source>
        <translation>Ed25519 私钥 (*.pem);;所有文件 (*)</translation>
    </message>
    <message>
        <source>A mask is X,Y,W,H in the picture&apos;s pixels, its width and height above 0</source>
        <translation>遮盖区域为 X,Y,W,H(画面像素),宽和高须大于 0</translation>
    </message>
    <message>
        <source>No such key: %1</source>
        <translation>没有这个密钥:%1</translation>
    </message>
    <message>
        <source>As a summary: what moved at 1x, still footage at</source>
        <translation>作为摘要:移动部分以 1 倍速,静止画面以</translation>
    </message>
    <message>
        <source>One working copy per channel, from the motion index: every picture where something moved, and of still footage one picture in so many; each picture keeps its recorder time</source>
        <translation>每个通道一份工作副本,依据移动索引:保留有移动的每一幅画面,静止画面每若干幅保留一幅;每幅画面保留其录像机时间</translation>
    </message>
    <message>
        <source>Person-sized</source>
        <translation>人体大小</translation>
    </message>
    <message>
        <source>Sensitivity: the smallest part of the region that must change. Person-sized: %1 % of a small region, less of a large one, so that a change of %2 % of the picture counts in any region</source>
        <translation>灵敏度:区域中必须变化的最小部分。人体大小:小区域的 %1 %,大区域则更少,使画面 %2 % 的变化在任何区域中都计入</translation>
    </message>
</context>
<context>
    <name>RangeExport</name>
    <message>
        <source>Export range (E)</source>
        <translation>导出范围 (E)</translation>
    </message>
    <message>
        <source>Cancel</source>
        <translation>取消</translation>
    </message>
    <message>
        <source>Select a range on the time line first: drag with the right button, or Shift and the left</source>
        <translation>请先在时间轴上选择范围:用右键拖动,或按住 Shift 用左键拖动</translation>
    </message>
    <message>
        <source>exporting %p%</source>
        <translation>正在导出 %p%</translation>
    </message>
    <message>
        <source>Replace?</source>
        <translation>替换?</translation>
    </message>
    <message>
        <source>These files exist already:
%1
Replace them?</source>
        <translation>这些文件已存在:
%1
要替换吗?</translation>
    </message>
    <message>
        <source>Export the range into</source>
        <translation>将范围导出到</translation>
    </message>
    <message>
        <source>An export is under way</source>
        <translation>正在导出</translation>
    </message>
    <message>
        <source>Nothing to export: select a range on the time line first</source>
        <translation>没有可导出的内容:请先在时间轴上选择范围</translation>
    </message>
    <message>
        <source>Nothing exported: %1 is no folder</source>
        <translation>未导出:%1 不是文件夹</translation>
    </message>
    <message>
        <source>Nothing to export: %1 recorded nothing between %2 and %3</source>
        <translation>没有可导出的内容:%1 在 %2 到 %3 之间没有录像</translation>
    </message>
    <message>
        <source>Nothing exported: the files exist and were kept</source>
        <translation>未导出:文件已存在,已保留</translation>
    </message>
    <message>
        <source>Exporting %1 into %2</source>
        <translation>正在将 %1 导出到 %2</translation>
    </message>
    <message>
        <source>%1 recorded nothing in the range</source>
        <translation>%1 在该范围内没有录像</translation>
    </message>
    <message>
        <source>Export cancelled</source>
        <translation>导出已取消</translation>
    </message>
    <message>
        <source>Exported 1 file</source>
        <translation>已导出 1 个文件</translation>
    </message>
    <message>
        <source>Exported %1 files</source>
        <translation>已导出 %1 个文件</translation>
    </message>
    <message>
        <source> into %1</source>
        <translation> 到 %1</translation>
    </message>
    <message>
        <source>; failed: %1</source>
        <translation>;失败:%1</translation>
    </message>
    <message>
        <source>Nothing exported: %1</source>
        <translation>未导出:%1</translation>
    </message>
    <message>
        <source>; not in the audit log: %1</source>
        <translation>;未记入审计日志:%1</translation>
    </message>
    <message>
        <source>Nothing exported: %1 is not an empty folder; a case takes a folder of its own</source>
        <translation>未导出：%1 不是空文件夹；案件需要独占一个文件夹</translation>
    </message>
    <message>
        <source>Making the case of %1 in %2</source>
        <translation>正在 %2 中生成 %1 的案件</translation>
    </message>
    <message>
        <source>Case made: %1 channels, report.pdf and the signed case manifest</source>
        <translation>案件已生成：%1 个通道、report.pdf 和签名的案件清单</translation>
    </message>
    <message>
        <source>Checking the sources of the case of %1</source>
        <translation>正在检查 %1 的案件源文件</translation>
    </message>
    <message>
        <source>Checking the sources of %1</source>
        <translation>正在检查 %1 的源文件</translation>
    </message>
    <message>
        <source>Nothing exported: a summary is neither a case nor masked nor burned in, and its still footage goes 2x or faster</source>
        <translation>未导出:摘要不能作为案件、不能遮盖也不能烧录时间,其静止画面须为 2 倍速或更快</translation>
    </message>
    <message>
        <source>Checking the sources and the motion of %1</source>
        <translation>正在检查 %1 的源文件和移动</translation>
    </message>
</context>
<context>
    <name>ReviewMotion</name>
    <message>
        <source>Cancel</source>
        <translation>取消</translation>
    </message>
    <message>
        <source>Selected range</source>
        <translation>所选范围</translation>
    </message>
    <message>
        <source>Visible time line</source>
        <translation>可见时间轴</translation>
    </message>
    <message>
        <source>the visible time line</source>
        <translation>可见时间轴</translation>
    </message>
    <message>
        <source>the selected range</source>
        <translation>所选范围</translation>
    </message>
    <message>
        <source>the visible time line (no range selected)</source>
        <translation>可见时间轴(未选择范围)</translation>
    </message>
    <message>
        <source>Double click: play from here</source>
        <translation>双击:从此处播放</translation>
    </message>
    <message>
        <source>Clear regions</source>
        <translation>清除区域</translation>
    </message>
    <message>
        <source>Motion search: hold Shift and drag a region on a video; each channel keeps its own</source>
        <translation>移动侦测搜索:按住 Shift 在视频上拖出区域;每个通道保留自己的区域</translation>
    </message>
    <message>
        <source>Everything recorded</source>
        <translation>全部录像</translation>
    </message>
    <message>
        <source>everything recorded</source>
        <translation>全部录像</translation>
    </message>
    <message>
        <source>Searching %1 over %2</source>
        <translation>正在%2中搜索 %1</translation>
    </message>
    <message>
        <source>Building the motion index of the files that have none</source>
        <translation>正在为还没有移动索引的文件建立索引</translation>
    </message>
    <message>
        <source>Done: %1 hits in %2 over %3</source>
        <translation>完成:%2 在%3中 %1 处</translation>
    </message>
    <message>
        <source>; files not in the motion index yet, searched once it is built: %1</source>
        <translation>;尚未建立移动索引的文件,建好后再搜索:%1</translation>
    </message>
    <message>
        <source>; the region lies outside %1&apos;s picture</source>
        <translation>;区域在 %1 的画面之外</translation>
    </message>
    <message>
        <source>Motion index: stopped; it goes on with the next search</source>
        <translation>移动索引:已停止;下次搜索时继续</translation>
    </message>
    <message>
        <source>Motion index ready: hold Shift and drag a region on a video</source>
        <translation>移动索引已就绪:按住 Shift 在视频上拖出区域</translation>
    </message>
    <message>
        <source>; %1: a change of %2 % of the region (%3 pixels) or more counts</source>
        <translation>;%1:区域 %2 %(%3 像素)或以上的变化计入</translation>
    </message>
</context>
<context>
    <name>ReviewWindow</name>
    <message>
        <source>Cancel</source>
        <translation>取消</translation>
    </message>
    <message>
        <source>Orvane review - %1</source>
        <translation>Orvane 回放 - %1</translation>
    </message>
    <message>
        <source>1, 4 or 9 views (keys 1, 4, 9)</source>
        <translation>1、4 或 9 画面(按键 1、4、9)</translation>
    </message>
    <message>
        <source>Open folder</source>
        <translation>打开文件夹</translation>
    </message>
    <message>
        <source>Review another folder; the recent ones in the menu</source>
        <translation>回放另一个文件夹;菜单中是最近的文件夹</translation>
    </message>
    <message>
        <source>Volume of the chosen view</source>
        <translation>所选画面的音量</translation>
    </message>
    <message>
        <source>indexing %v/%m</source>
        <translation>正在索引 %v/%m</translation>
    </message>
    <message>
        <source>Bookmarks</source>
        <translation>书签</translation>
    </message>
    <message>
        <source>Not on the time line</source>
        <translation>不在时间轴上</translation>
    </message>
    <message>
        <source>Review a folder</source>
        <translation>回放文件夹</translation>
    </message>
    <message>
        <source>Not on the time line (%1)</source>
        <translation>不在时间轴上 (%1)</translation>
    </message>
    <message>
        <source>Bookmarks (%1)</source>
        <translation>书签 (%1)</translation>
    </message>
    <message>
        <source>Add bookmark</source>
        <translation>添加书签</translation>
    </message>
    <message>
        <source>Add bookmark here...</source>
        <translation>在此添加书签...</translation>
    </message>
    <message>
        <source>Edit bookmark...</source>
        <translation>编辑书签...</translation>
    </message>
    <message>
        <source>Remove bookmark</source>
        <translation>删除书签</translation>
    </message>
    <message>
        <source>1 view</source>
        <translation>1 画面</translation>
    </message>
    <message>
        <source>%1 views</source>
        <translation>%1 画面</translation>
    </message>
    <message>
        <source>%1x</source>
        <translation>%1x</translation>
    </message>
    <message>
        <source>1/%1x</source>
        <translation>1/%1x</translation>
    </message>
    <message>
        <source>dropping pictures to keep up: %1</source>
        <translation>为跟上进度而丢帧:%1</translation>
    </message>
    <message>
        <source>No other folder reviewed yet</source>
        <translation>还没有回放过其他文件夹</translation>
    </message>
    <message>
        <source>No snapshot: no picture</source>
        <translation>未抓图:没有画面</translation>
    </message>
    <message>
        <source>Snapshot saved: %1</source>
        <translation>抓图已保存:%1</translation>
    </message>
    <message>
        <source>Review</source>
        <translation>回放</translation>
    </message>
    <message>
        <source>The footage catalogue does not open: %1</source>
        <translation>无法打开录像目录:%1</translation>
    </message>
    <message>
        <source>Panels</source>
        <translation>面板</translation>
    </message>
    <message>
        <source>Show or fold away the calendar, the motion search and the lists beside the grid</source>
        <translation>显示或收起画面旁的日历、移动侦测搜索和列表</translation>
    </message>
    <message numerus="yes">
        <source>The catalogue cannot be reached (%1); trying again. %n bookmark(s) kept until it can.</source>
        <translation>
            <numerusform>无法连接录像目录(%1),正在重试。已保留 %n 个书签,连接恢复后保存。</numerusform>
        </translation>
    </message>
    <message>
        <source>playing backwards at %1</source>
        <translation>正在倒放,%1</translation>
    </message>
    <message>
        <source>Site: %1</source>
        <translation>站点:%1</translation>
    </message>
    <message>
        <source>The site reviewed: the recorder&apos;s export at %1; a click renames it</source>
        <translation>正在回放的站点:位于 %1 的录像机导出;单击可重命名</translation>
    </message>
    <message>
        <source>Orvane review - %1 - %2</source>
        <translation>Orvane 回放 - %1 - %2</translation>
    </message>
    <message>
        <source>Several sites</source>
        <translation>多个站点</translation>
    </message>
    <message>
        <source>The recordings here belong to several sites: a click opens one of them</source>
        <translation>此处的录像属于多个站点:单击打开其中一个</translation>
    </message>
    <message>
        <source>The recordings here belong to several sites (%1), and a channel is one site&apos;s: open one of them with &quot;Several sites&quot;</source>
        <translation>此处的录像属于多个站点(%1),而一个通道只属于一个站点:请用“多个站点”打开其中一个</translation>
    </message>
    <message>
        <source>%1 (%2)</source>
        <translation>%1 (%2)</translation>
    </message>
    <message>
        <source>Rename site</source>
        <translation>重命名站点</translation>
    </message>
    <message>
        <source>The site&apos;s new name:</source>
        <translation>站点的新名称:</translation>
    </message>
</context>
<context>
    <name>TransportBar</name>
    <message>
        <source>Moved only</source>
        <translation>只看移动</translation>
    </message>
    <message>
        <source>Play only what moved: jump over the still footage (M)</source>
        <translation>只播放有移动的部分:跳过静止的录像 (M)</translation>
    </message>
    <message>
        <source>To the start of the footage (Home)</source>
        <translation>到录像开头 (Home)</translation>
    </message>
    <message>
        <source>One picture back (,)</source>
        <translation>后退一帧 (,)</translation>
    </message>
    <message>
        <source>One picture on (.)</source>
        <translation>前进一帧 (.)</translation>
    </message>
    <message>
        <source>To the end of the footage (End)</source>
        <translation>到录像结尾 (End)</translation>
    </message>
    <message>
        <source>The play head&apos;s date and time: type one and press Enter to go there (Ctrl+G)</source>
        <translation>播放位置的日期和时间:输入后按回车跳转 (Ctrl+G)</translation>
    </message>
    <message>
        <source>Play backwards (J; again: faster)</source>
        <translation>倒放 (J;再按:加速)</translation>
    </message>
    <message>
        <source>Play or pause (Space; L plays forwards, again: faster)</source>
        <translation>播放或暂停 (空格;L 正放,再按:加速)</translation>
    </message>
    <message>
        <source>Slower ([)</source>
        <translation>减速 ([)</translation>
    </message>
    <message>
        <source>Faster (])</source>
        <translation>加速 (])</translation>
    </message>
</context>
<context>
    <name>UnplacedPanel</name>
    <message>
        <source>File, and why it is not on the time line</source>
        <translation>文件,及其不在时间轴上的原因</translation>
    </message>
    <message>
        <source>Set start time...</source>
        <translation>设置开始时间...</translation>
    </message>
    <message>
        <source>no recorder clock: give it a start time</source>
        <translation>没有录像机时钟:请设置开始时间</translation>
    </message>
    <message>
        <source>Start time</source>
        <translation>开始时间</translation>
    </message>
    <message>
        <source>When the first picture of %1 was recorded, by %2&apos;s recorder clock (YYYY-MM-DD HH:MM:SS[.mmm]):</source>
        <translation>%1 第一帧的录制时间,按 %2 的录像机时钟 (YYYY-MM-DD HH:MM:SS[.mmm]):</translation>
    </message>
    <message>
        <source>Not a date and time: %1</source>
        <translation>不是日期和时间:%1</translation>
    </message>
    <message numerus="yes">
        <source>%n other file(s), no recordings, passed over</source>
        <translation>
            <numerusform>另有 %n 个文件不是录像,已略过</numerusform>
        </translation>
    </message>
</context>
</TS>
