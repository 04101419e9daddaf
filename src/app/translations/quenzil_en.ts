<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="en" sourcelanguage="zh_CN">
<context>
    <name>qz::AddressHistoryBox</name>
    <message>
        <source>是否清空列表?</source>
        <translation>Empty the list?</translation>
    </message>
    <message>
        <source>询问</source>
        <translation>Question</translation>
    </message>
</context>
<context>
    <name>qz::DialogAsker</name>
    <message>
        <source>确定</source>
        <translation>OK</translation>
    </message>
    <message>
        <source>是(&amp;Y)</source>
        <translation>&amp;Yes</translation>
    </message>
    <message>
        <source>否(&amp;N)</source>
        <translation>&amp;No</translation>
    </message>
</context>
<context>
    <name>qz::MainWindow</name>
    <message>
        <source>最小化</source>
        <translation>Minimise</translation>
    </message>
    <message>
        <source>关闭</source>
        <translation>Close</translation>
    </message>
    <message>
        <source>输入网页地址</source>
        <translation>Address</translation>
    </message>
    <message>
        <source>下载</source>
        <translation>Capture</translation>
    </message>
    <message>
        <source>设置</source>
        <translation>Settings</translation>
    </message>
    <message>
        <source>打开文件夹</source>
        <translation>Open folder</translation>
    </message>
    <message>
        <source>本地预览</source>
        <translation>Preview</translation>
    </message>
    <message>
        <source>查看报告</source>
        <translation>View report</translation>
    </message>
    <message>
        <source>请输入要下载的网页的网址</source>
        <translation>Enter the address of the page to capture</translation>
    </message>
    <message>
        <source>提示</source>
        <translation>Note</translation>
    </message>
    <message>
        <source>无法开始本地预览:
</source>
        <translation>The local preview could not start:
</translation>
    </message>
    <message>
        <source>提示:本软件可以下载您指定的单个页面以及网页内包含的素材,做为您设计网页时的参考<byte value="xd"/>
</source>
        <translation>Note: this program captures the page you name and the materials it contains, as a reference for designing web pages<byte value="xd"/>
</translation>
    </message>
    <message>
        <source>无法打开文件夹, 请手动打开: </source>
        <translation>The folder could not be opened; open it yourself: </translation>
    </message>
    <message>
        <source>无法打开浏览器, 请手动打开: </source>
        <translation>The web browser could not be opened; open this yourself: </translation>
    </message>
    <message>
        <source>登录…</source>
        <translation>Log in…</translation>
    </message>
    <message>
        <source>停止</source>
        <translation>Stop</translation>
    </message>
    <message>
        <source>请先输入要登录的网页的网址</source>
        <translation>First enter the address of the page to log in to</translation>
    </message>
    <message>
        <source>原因: </source>
        <translation>Reason: </translation>
    </message>
    <message>
        <source>正在下载, 是否停止下载并关闭窗口?</source>
        <translation>A capture is running. Stop it and close the window?</translation>
    </message>
    <message>
        <source>询问</source>
        <translation>Question</translation>
    </message>
</context>
<context>
    <name>qz::ProgressRow</name>
    <message>
        <source>全部批次: 整个捕获已处理的文件数 / 目前已知的文件数 (保存的、已存在的和失败的都算)。
日志中的 &quot;一共有 N 个文件需要被下载&quot; 是一批中找到的地址数, 含重复和跳过的;
总结中的 &quot;下载数&quot; 是保存了的文件数。大小与总结中的文件总大小相同。</source>
        <translation>All batches: files the whole capture has handled / files known so far (stored, already there and failed alike).
The count that opens each batch in the log is the addresses found in that batch, repeats and skipped ones included;
the summary&apos;s download count is the files stored. The size is the summary&apos;s total size.</translation>
    </message>
</context>
<context>
    <name>qz::ReplaceTab</name>
    <message>
        <source>目标文件没有改动。</source>
        <translation>The file was not changed.</translation>
    </message>
    <message>
        <source>“原内容”不是有效的正则表达式:
</source>
        <translation>“Find” is not a valid regular expression:
</translation>
    </message>
    <message>
        <source>正则表达式对这个文件过于复杂,无法完成匹配:
</source>
        <translation>The regular expression is too complex for this file to finish matching:
</translation>
    </message>
    <message>
        <source>目标文件中含有空字符(0 字节),不是文本文件,替换工具不处理这样的文件。
</source>
        <translation>The file holds NUL characters (zero bytes): it is not a text file, and the replace tool leaves such files alone.
</translation>
    </message>
    <message>
        <source>目标文件是只读的,无法写入。
</source>
        <translation>The file is read-only and cannot be written.
</translation>
    </message>
    <message>
        <source>无法保存备份文件 </source>
        <translation>The backup file </translation>
    </message>
    <message>
        <source> ,因此没有替换。
</source>
        <translation> could not be saved, so nothing was replaced.
</translation>
    </message>
    <message>
        <source>无法写入目标文件,替换没有完成。
</source>
        <translation>The file could not be written; the replacement was not done.
</translation>
    </message>
    <message>
        <source>欲处理的目标文件</source>
        <translation>File to process</translation>
    </message>
    <message>
        <source>浏览...</source>
        <translation>Browse...</translation>
    </message>
    <message>
        <source>原内容（支持正则）</source>
        <translation>Find (regex)</translation>
    </message>
    <message>
        <source>区分大小写</source>
        <translation>Match case</translation>
    </message>
    <message>
        <source>替换为（支持正则）</source>
        <translation>Replace (regex)</translation>
    </message>
    <message>
        <source>保存备份</source>
        <translation>Backup</translation>
    </message>
    <message>
        <source>提示：这是独立的替换工具，和网页下载没有关系。</source>
        <translation>Note: a tool of its own, apart from page capture.</translation>
    </message>
    <message>
        <source>替换</source>
        <translation>Replace</translation>
    </message>
    <message>
        <source>选择欲处理的目标文件</source>
        <translation>Choose the file to process</translation>
    </message>
    <message>
        <source>所有文件 (*)</source>
        <translation>All files (*)</translation>
    </message>
    <message>
        <source>提示</source>
        <translation>Note</translation>
    </message>
    <message>
        <source>恭喜,替换已完成! 是否关闭窗口?</source>
        <translation>The replacement is done. Close the window?</translation>
    </message>
</context>
<context>
    <name>qz::SettingsTab</name>
    <message>
        <source>记忆输入过的网址</source>
        <translation>Keep addresses</translation>
    </message>
    <message>
        <source>每次输入新网址下载,都保存在软件里,方便以后直接选择使用</source>
        <translation>Each address entered is kept, to pick it again later</translation>
    </message>
    <message>
        <source>目标网页打开预处理</source>
        <translation>Preprocess the page</translation>
    </message>
    <message>
        <source>预先在内置的Chromium引擎中打开网页,获取元素链接</source>
        <translation>Opens the page in the built-in Chromium engine first</translation>
    </message>
    <message>
        <source>勾选后能找到脚本加载的素材,分析更准确,但每个网页要等它加载完成,请根据需要勾选</source>
        <translation>Finds what scripts load too, but waits for each page to finish loading</translation>
    </message>
    <message>
        <source>下载后支持本地查看</source>
        <translation>Viewable from disk</translation>
    </message>
    <message>
        <source>转化相对路径,让您在本地能正常双击查看下载的网页</source>
        <translation>Rewrites paths so the copy opens from disk</translation>
    </message>
    <message>
        <source>指定下载后的存放目录</source>
        <translation>Own save folder</translation>
    </message>
    <message>
        <source>如果不指定,下载后将默认存放在主目录中</source>
        <translation>Otherwise captures go to the home folder</translation>
    </message>
    <message>
        <source>浏览...</source>
        <translation>Browse...</translation>
    </message>
    <message>
        <source>指定不下载的素材后缀</source>
        <translation>Skip suffixes</translation>
    </message>
    <message>
        <source>如果不指定,将下载目标网页内的所有元素</source>
        <translation>Otherwise every material of the page is captured</translation>
    </message>
    <message>
        <source>恢复默认</source>
        <translation>Defaults</translation>
    </message>
    <message>
        <source>下载后离线检查</source>
        <translation>Check offline</translation>
    </message>
    <message>
        <source>从磁盘打开保存的网页,报告缺失或仍指向网络的文件</source>
        <translation>Opens the copy from disk, lists what fails</translation>
    </message>
    <message>
        <source>生成捕获报告 (截图对比)</source>
        <translation>Capture report</translation>
    </message>
    <message>
        <source>比较原网页与保存网页的截图,汇总文件与失败</source>
        <translation>Compares pictures; lists files and failures</translation>
    </message>
    <message>
        <source>同时下载本站链接页面</source>
        <translation>Linked pages</translation>
    </message>
    <message>
        <source>深度</source>
        <translation>Depth</translation>
    </message>
    <message>
        <source>最多页面</source>
        <translation>Pages</translation>
    </message>
    <message>
        <source>遵守robots.txt</source>
        <translation>Use robots.txt</translation>
    </message>
    <message>
        <source>选择下载后的存放目录</source>
        <translation>Choose the save folder</translation>
    </message>
    <message>
        <source>是否恢复成默认设置? </source>
        <translation>Put back the default list? </translation>
    </message>
    <message>
        <source>询问</source>
        <translation>Question</translation>
    </message>
    <message>
        <source>浏览器页面</source>
        <translation>Page size</translation>
    </message>
    <message>
        <source>多个宽度</source>
        <translation>Widths</translation>
    </message>
    <message>
        <source>清除登录信息</source>
        <translation>Clear logins</translation>
    </message>
    <message>
        <source>Cookie文件</source>
        <translation>Cookie file</translation>
    </message>
    <message>
        <source>cookies.txt 的路径 (Netscape 格式), 留空则不使用</source>
        <translation>Path of a cookies.txt (Netscape format); empty for none</translation>
    </message>
    <message>
        <source>登录信息已清除</source>
        <translation>The login information was cleared</translation>
    </message>
    <message>
        <source>登录信息未能全部清除</source>
        <translation>Not all login information could be cleared</translation>
    </message>
    <message>
        <source>提示</source>
        <translation>Note</translation>
    </message>
</context>
<context>
    <name>qz::SettingsWindow</name>
    <message>
        <source>设置</source>
        <translation>Settings</translation>
    </message>
    <message>
        <source>替换工具</source>
        <translation>Replace tool</translation>
    </message>
    <message>
        <source>设置及其他信息 (设置修改后即时生效)</source>
        <translation>Settings (changes apply at once)</translation>
    </message>
</context>
</TS>
