/*
 * Turns the program's arguments into a CommandLine and holds the bilingual usage and hint texts.
 * parseCommandLine walks the arguments once, stopping at the first error. Options that take a
 * value are found through valueOption, and flags through applyFlag. Afterwards it checks, in
 * order, the numeric and width texts, the --pages-from file, empty values and whether an address
 * was given. Only then does it decide whether --preview names a stored copy. Every error is kept
 * in line.error as a single message in the caller's language; once it is set, later checks leave
 * it as it is. wantsColour and wantsProgressLine decide terminal output from the terminal test and
 * the environment values passed in.
 */
#include "cli/command_line.h"

#include <sys/stat.h>

#include <cstdint>
#include <cstring>
#include <string_view>

#include "address/address_tools.h"
#include "cli/terminal_sink.h"
#include "platform/files.h"
#include "platform/version.h"
#include "settings/settings_store.h"

namespace qz {

const char* usageText(Language language) {
  // Only English gets the English text; any other language falls through to the Chinese text
  // below.
  if (language == Language::English)
    return "Usage: quenzil-capture URL [URL...] [--save-root DIR] [--preprocess] [--no-local-view]\n"
         "                       [--no-skip] [--skip-suffixes LIST]\n"
         "                       [--check-offline | --no-check-offline]\n"
         "                       [--report | --no-report] [--preview]\n"
         "                       [--depth N] [--max-pages N] [--no-robots] [--pages-from FILE]\n"
         "                       [--widths LIST]\n"
         "                       [--cookies FILE] [--save-cookies FILE]\n"
         "       quenzil-capture --preview FOLDER_OR_PAGE\n"
         "\n"
         "Captures web pages and every material they refer to into a new numbered folder\n"
         "(SITE_1, SITE_2, ...: the first page's site) under the save root, with a log file and\n"
         "a file list. Each address given is a start page; every address is requested once.\n"
         "\n"
         "  --save-root DIR       create the capture folder under DIR (default: the settings,\n"
         "                        else the home directory)\n"
         "  --preprocess          open the page in a hidden browser engine first and collect\n"
         "                        the materials from its live document and the requests it\n"
         "                        made (also when the settings have preprocessing on)\n"
         "  --no-local-view       store the page as fetched (no root-relative rewrite)\n"
         "  --no-skip             download every suffix except .url\n"
         "  --skip-suffixes LIST  suffixes not to download, e.g. \"|html|php|exe|\"\n"
         "  --check-offline       after the capture, open the stored page from disk in the\n"
         "                        browser engine with the network blocked and report what\n"
         "                        failed to load or still points at the network (the default\n"
         "                        unless the settings turn the check off)\n"
         "  --no-check-offline    skip that check; a capture without preprocessing then never\n"
         "                        starts the browser engine\n"
         "  --report              write the capture report 捕获报告.html into the capture\n"
         "                        folder and print its path before the summary (the default\n"
         "                        unless the settings turn it off); with the browser engine\n"
         "                        it shows pictures of the live page and of the copy, and a\n"
         "                        rendered snapshot (PAGE.快照.html) is stored beside the page\n"
         "  --no-report           write no report and no snapshot\n"
         "  --preview             serve the copy on 127.0.0.1 (a free port, read-only) and\n"
         "                        print its address (\"本地预览: http://127.0.0.1:PORT/...\")\n"
         "                        until Ctrl+C or SIGTERM; after a capture, the new copy;\n"
         "                        with a capture folder (SITE_3) or a page stored in one, that\n"
         "                        copy without capturing (write an address that is also a\n"
         "                        local name with its scheme, http://...)\n"
         "  --depth N             also capture the pages of the same site the pages link to\n"
         "                        (<a href>, <area href>), N link steps away (0-5; default:\n"
         "                        the settings, else 0); frames of the site are always pages\n"
         "  --max-pages N         capture at most N pages (1-10000; default: the settings,\n"
         "                        else 50)\n"
         "  --no-robots           follow links even where the site's robots.txt says no\n"
         "                        (start pages are always captured)\n"
         "  --engine-times        at the end, print the browser engine's own times (its\n"
         "                        start, the pages it loaded, the pictures it took) to\n"
         "                        standard error, for benchmarks\n"
         "  --pages-from FILE     more start pages, one address a line (\"#\" starts a\n"
         "                        comment line; at most 10000 lines, 1 MiB)\n"
         "  --widths LIST         the browser engine loads each page at these window widths\n"
         "                        in turn and the capture stores what any of them needed,\n"
         "                        e.g. 375,768,1280 (200-7680 pixels, at most 8; default:\n"
         "                        the settings, else 1280 alone, 800 pixels high)\n"
         "  --cookies FILE        send the cookies of a Netscape cookies.txt (as curl -b,\n"
         "                        wget --load-cookies and browser add-ons write it), so that\n"
         "                        pages you are logged in to can be captured (default: the\n"
         "                        settings' cookies file); bad lines are skipped and counted\n"
         "  --save-cookies FILE   after the capture, write every cookie of its jar (session\n"
         "                        cookies too) to FILE as a cookies.txt readable only by you\n"
         "  --help, -h            show this text\n"
         "  --version             show the program's version\n"
         "\n"
         "A value may also follow its option after \"=\" (--save-root=DIR). Flags apply to this\n"
         "run only. Colours are used on a terminal unless NO_COLOR is set or TERM is dumb. The\n"
         "program's own messages are in English when the locale is English (LANG=en_US.UTF-8,\n"
         "...), in Chinese otherwise; the log lines stay as they are.\n"
         "\n"
         "Exit status:\n"
         "  0    a start page was stored and the summary written\n"
         "  1    no capture folder could be made\n"
         "  2    bad arguments\n"
         "  3    the summary was written but the page itself could not be fetched or was an\n"
         "       error page (with several start pages: every one of them)\n"
         "  4    --preview: the copy could not be served\n"
         "  130  stopped by SIGINT (Ctrl+C); 143 stopped by SIGTERM (during a capture; a\n"
         "       signal that ends a preview leaves the status of what came before it, 0 for\n"
         "       a preview alone)\n";
  // The same content as the English text, in Chinese; the option names and exit statuses are
  // identical in both.
  return "用法: quenzil-capture 网址 [网址...] [--save-root 文件夹] [--preprocess] [--no-local-view]\n"
         "                      [--no-skip] [--skip-suffixes 列表]\n"
         "                      [--check-offline | --no-check-offline]\n"
         "                      [--report | --no-report] [--preview]\n"
         "                      [--depth N] [--max-pages N] [--no-robots] [--pages-from 文件]\n"
         "                      [--widths 列表] [--cookies 文件] [--save-cookies 文件]\n"
         "      quenzil-capture --preview 文件夹或网页\n"
         "\n"
         "把网页和它引用的每个素材下载到存放目录下一个新的编号文件夹 (站点_1, 站点_2, ...:\n"
         "以第一个网页的站点命名), 并写下日志文件和文件列表。给出的每个网址都是一个起始网页;\n"
         "每个网址只请求一次。\n"
         "\n"
         "  --save-root 文件夹    在这个文件夹下建立捕获文件夹 (默认: 设置中的存放目录,\n"
         "                        否则为主目录)\n"
         "  --preprocess          先在隐藏的浏览器引擎中打开网页, 从它的实时文档和它发出的\n"
         "                        请求中收集素材 (设置中打开了预处理时也是如此)\n"
         "  --no-local-view       按下载到的原样保存网页 (不改写以 / 开头的地址)\n"
         "  --no-skip             下载除 .url 以外的所有后缀\n"
         "  --skip-suffixes 列表  不下载的后缀, 例如 \"|html|php|exe|\"\n"
         "  --check-offline       捕获之后, 在断开网络的浏览器引擎中从磁盘打开保存的网页,\n"
         "                        报告哪些内容没有加载或仍然指向网络 (默认如此,\n"
         "                        除非设置中关闭了离线检查)\n"
         "  --no-check-offline    不做离线检查; 没有预处理的捕获就不会启动浏览器引擎\n"
         "  --report              把捕获报告 捕获报告.html 写入捕获文件夹, 并在总结之前打印\n"
         "                        它的路径 (默认如此, 除非设置中关闭了报告); 有浏览器引擎时\n"
         "                        报告中有实时网页和副本的截图, 并在网页旁保存一份渲染后的\n"
         "                        快照 (网页.快照.html)\n"
         "  --no-report           不写报告, 也不保存快照\n"
         "  --preview             在 127.0.0.1 (空闲端口, 只读) 上提供副本, 打印它的地址\n"
         "                        (\"本地预览: http://127.0.0.1:端口/...\"), 直到按下 Ctrl+C\n"
         "                        或收到 SIGTERM; 捕获之后提供新的副本; 给出捕获文件夹\n"
         "                        (站点_3) 或其中保存的网页时, 不捕获, 直接提供那份副本\n"
         "                        (既是网址又是本地名称的地址请带上协议, http://...)\n"
         "  --depth N             同时捕获这些网页链接到的同一站点的网页 (<a href>,\n"
         "                        <area href>), 最多相隔 N 步链接 (0-5; 默认: 设置中的值,\n"
         "                        否则为 0); 同一站点的框架页总是作为网页捕获\n"
         "  --max-pages N         最多捕获 N 个网页 (1-10000; 默认: 设置中的值, 否则为 50)\n"
         "  --no-robots           即使站点的 robots.txt 不允许也跟随链接 (起始网页总会被捕获)\n"
         "  --engine-times        结束时把浏览器引擎自己的用时 (启动, 载入的网页, 截图)\n"
         "                        打印到标准错误输出, 供基准测试使用\n"
         "  --pages-from 文件     更多起始网页, 每行一个网址 (以 \"#\" 开头的行是注释;\n"
         "                        最多 10000 行, 1 MiB)\n"
         "  --widths 列表         浏览器引擎依次按这些窗口宽度载入每个网页, 保存其中任何一个\n"
         "                        宽度需要的素材, 例如 375,768,1280 (200-7680 像素, 最多 8 个;\n"
         "                        默认: 设置中的值, 否则只用 1280, 高 800 像素)\n"
         "  --cookies 文件        发送一个 Netscape 格式 cookies.txt 中的 Cookie (curl -b、\n"
         "                        wget --load-cookies 和浏览器扩展写的格式), 以便捕获登录后\n"
         "                        才能看到的网页 (默认: 设置中的Cookie文件); 无效的行会被\n"
         "                        跳过并计数\n"
         "  --save-cookies 文件   捕获之后, 把Cookie罐中的每个Cookie (包括会话Cookie) 写入\n"
         "                        这个文件, 格式为 cookies.txt, 只有您自己可以读取\n"
         "  --help, -h            显示这段说明\n"
         "  --version             显示程序的版本\n"
         "\n"
         "选项的值也可以写在 \"=\" 之后 (--save-root=文件夹)。选项只对这一次运行有效。在终端上\n"
         "输出带颜色, 除非设置了 NO_COLOR 或 TERM 为 dumb。区域设置为英语 (LANG=en_US.UTF-8\n"
         "等) 时, 本程序自己的提示为英文; 日志行不变。\n"
         "\n"
         "退出状态:\n"
         "  0    保存了一个起始网页, 并写下了总结\n"
         "  1    无法建立捕获文件夹\n"
         "  2    参数有误\n"
         "  3    写下了总结, 但网页本身无法下载或是一个错误页 (有多个起始网页时: 每一个都是)\n"
         "  4    --preview: 无法提供副本\n"
         "  130  被 SIGINT (Ctrl+C) 停止; 143 被 SIGTERM 停止 (捕获期间; 结束预览的信号保留\n"
         "       之前那一步的退出状态, 只做预览时为 0)\n";
}

const char* helpHint(Language language) {
  return Bilingual{"运行 quenzil-capture --help 查看用法。\n",
                   "Try 'quenzil-capture --help' for more information.\n"}
      .in(language);
}

namespace {

// The flags that take no value, and what each sets.
bool applyFlag(std::string_view name, CommandLine& line) {
  // The on/off pairs write the same field, so the last of --check-offline and --no-check-offline
  // given wins, and likewise for --report and --no-report.
  if (name == "--help" || name == "-h") line.help = true;
  else if (name == "--version") line.version = true;
  else if (name == "--preprocess") line.preprocess = true;
  else if (name == "--no-local-view") line.noLocalView = true;
  else if (name == "--no-skip") line.noSkip = true;
  else if (name == "--check-offline") line.checkOffline = true;
  else if (name == "--no-check-offline") line.checkOffline = false;
  else if (name == "--report") line.report = true;
  else if (name == "--no-report") line.report = false;
  else if (name == "--preview") line.preview = true;
  else if (name == "--no-robots") line.noRobots = true;
  else if (name == "--engine-times") line.engineTimes = true;
  else return false;
  return true;
}

// The option that takes a value, or null for any other name.
std::optional<std::string>* valueOption(std::string_view name, CommandLine& line) {
  // Returns the field itself, so parseCommandLine writes the value straight into the CommandLine.
  // A repeated option keeps only its last value.
  if (name == "--save-root") return &line.saveRoot;
  if (name == "--skip-suffixes") return &line.skipSuffixes;
  if (name == "--pages-from") return &line.pagesFrom;
  if (name == "--cookies") return &line.cookies;
  if (name == "--save-cookies") return &line.saveCookies;
  return nullptr;
}

// A whole decimal number in [low, high] given to `name`; otherwise the error says so.
std::optional<int> numberOption(const std::optional<std::string>& text, const char* name, int low,
                                int high, CommandLine& line) {
  // Skips the parse when the option was not given or an earlier error exists, so only the first
  // error is ever reported.
  if (!text || !line.error.empty()) return std::nullopt;
  // The fallback -1 marks a text that is not a whole number in the range; low is never negative
  // here, so no valid value can be confused with it.
  const int value = settingAsNumber(*text, low, high, -1);
  const std::string range = std::to_string(low) + Bilingual{" 到 ", " to "}.in(line.language) +
                            std::to_string(high);
  // For example, "--max-pages 0" with low 1 yields -1, and the error names the option and the
  // range from low to high.
  if (value < 0)
    line.error = std::string(name) +
                 Bilingual{" 需要 ", " needs a number from "}.in(line.language) + range +
                 Bilingual{" 之间的整数", ""}.in(line.language);
  return value < 0 ? std::nullopt : std::optional<int>(value);
}

// The note on a line of a --pages-from file that is no address, in the program's language;
// `why` is one of the reasons whyNoWebAddress gives.
std::string pagesFileNote(std::size_t lineNumber, const std::string& why, Language language) {
  // English keeps the reason as whyNoWebAddress gave it.
  if (language == Language::English)
    return "--pages-from: line " + std::to_string(lineNumber) + " skipped, " + why;
  static const std::pair<const char*, const char*> kReasons[] = {
      {"it holds control bytes", "含有控制字节"},
      {"it is not UTF-8 text", "不是 UTF-8 文本"},
      {"its scheme is not http or https", "协议不是 http 或 https"},
      {"it has no host", "没有主机名"},
      {"its host holds characters no host has", "主机名含有不可能的字符"},
  };
  std::string reason = why;
  // A reason not in the table stays in English inside the Chinese note.
  for (const auto& [english, chinese] : kReasons)
    if (why == english) reason = chinese;
  return "--pages-from: 第 " + std::to_string(lineNumber) + " 行已跳过, " + reason;
}

// The addresses of a --pages-from file, in order, after those typed.
void readPagesFile(const std::string& path, CommandLine& line) {
  struct stat info {};
  std::string text;
  // Directories, devices and pipes are refused here, as are missing paths.
  if (::stat(path.c_str(), &info) != 0 || !S_ISREG(info.st_mode)) {
    line.error = Bilingual{"--pages-from: 无法读取 ", "--pages-from: cannot read "}.in(
                     line.language) +
                 path;
    return;
  }
  // Looked at before reading: a huge file is never read into memory.
  if (static_cast<std::uint64_t>(info.st_size) > kMaxPagesFileBytes ||
      !readWholeFile(path, text) || text.size() > kMaxPagesFileBytes) {
    line.error = Bilingual{"--pages-from: 文件无法读取或大于 1 MiB",
                           "--pages-from: the file is unreadable or larger than 1 MiB"}
                     .in(line.language);
    return;
  }
  std::size_t lines = 0;
  // Each newline ends a line; a final line without a newline is read too, and a trailing newline
  // adds no empty line. For "a\nb\n" the loop runs twice.
  for (std::size_t start = 0; start < text.size();) {
    std::size_t end = text.find('\n', start);
    if (end == std::string::npos) end = text.size();
    // Blank and comment lines count towards the line limit as well, and the count is the 1-based
    // number used in the notes.
    if (++lines > kMaxPagesFileLines) {
      line.error = Bilingual{"--pages-from: 文件超过 10000 行",
                             "--pages-from: the file has more than 10000 lines"}
                       .in(line.language);
      return;
    }
    // The cut-out line is trimmed, so a Windows line ending or indentation does not become part of
    // the address.
    const std::string address = trimBlanks(text.substr(start, end - start));
    start = end + 1;
    // Both blank lines and "#" lines are skipped without a note.
    if (address.empty() || address.front() == '#') continue;
    // A line that cannot be an address would otherwise take a place under the page cap and
    // leave a line cut short and a folder with its bytes in the name.
    if (const std::string why = whyNoWebAddress(address); !why.empty()) {
      // The skipped line is shown through visibleOnTerminal, so its raw bytes never reach the
      // terminal, and the run goes on.
      line.notes.push_back(pagesFileNote(lines, why, line.language) + ": " +
                           visibleOnTerminal(address));
      continue;
    }
    // When no address was typed, the file's first valid address becomes the main one.
    if (line.address.empty()) line.address = address;
    else line.moreAddresses.push_back(address);
  }
}

bool givesCaptureOptions(const CommandLine& line) {
  // Any further address counts, so a stored copy plus a second address is refused as a capture
  // option.
  return line.saveRoot || line.skipSuffixes || line.preprocess || line.checkOffline ||
         line.report || line.noLocalView || line.noSkip || line.depth || line.maxPages ||
         line.noRobots || line.pagesFrom || line.widths || line.cookies || line.saveCookies ||
         !line.moreAddresses.empty();
}

// A stored copy is named by a path on disk; an address with a scheme never is, and no address
// starts with "/" or ".", so such an argument is a copy even when it is missing (and then
// reported as one that cannot be served, never fetched).
bool namesCopyOnDisk(const std::string& argument) {
  // Anything holding "://" is taken as an address, even if a local name like it exists.
  if (argument.empty() || argument.find("://") != std::string::npos) return false;
  // A leading "/" or "." decides without looking at the disk. Any other name, such as "SITE_3", is
  // a copy only when it exists.
  return argument.front() == '/' || argument.front() == '.' || pathExists(argument);
}

}  // namespace

CommandLine parseCommandLine(int argc, char** argv, Language language) {
  CommandLine line;
  line.language = language;
  bool addressGiven = false;
  std::optional<std::string> depthText, maxPagesText, widthsText;
  // The loop stops at the first error, so later arguments are not looked at.
  for (int i = 1; i < argc && line.error.empty(); ++i) {
    const std::string_view arg = argv[i];
    // Only long options are split at "=", so "-h=x" is read whole and reported as an unknown
    // option.
    const std::size_t equals = arg.starts_with("--") ? arg.find('=') : std::string_view::npos;
    const std::string_view name = arg.substr(0, equals);
    std::optional<std::string>* target = valueOption(name, line);
    // These three are read into local texts first and turned into numbers or widths only after
    // every argument is seen.
    if (name == "--depth") target = &depthText;
    if (name == "--max-pages") target = &maxPagesText;
    if (name == "--widths") target = &widthsText;
    if (target) {
      // A value may be the next argument even when it starts with "-": "--save-root --depth" sets
      // the save root to "--depth".
      if (equals != std::string_view::npos) *target = std::string(arg.substr(equals + 1));
      else if (i + 1 < argc) *target = argv[++i];
      else line.error = std::string(name) + Bilingual{" 需要一个值", " needs a value"}.in(language);
    } else if (applyFlag(name, line)) {
      if (equals != std::string_view::npos)
        line.error = std::string(name) + Bilingual{" 不带值", " takes no value"}.in(language);
    } else if (arg.starts_with("-") && arg.size() > 1) {
      line.error = Bilingual{"未知的选项 ", "unknown option "}.in(language) + std::string(name);
    } else if (addressGiven) {
      const std::string address = trimBlanks(std::string(arg));
      if (!address.empty()) line.moreAddresses.push_back(address);
    } else {
      addressGiven = true;
      line.address = trimBlanks(std::string(arg));
    }
  }
  // Both numbers are checked after the loop, so a bad number is reported only when no earlier
  // error exists.
  line.depth = numberOption(depthText, "--depth", 0, kMaxLinkDepth, line);
  line.maxPages = numberOption(maxPagesText, "--max-pages", 1, kMaxPageCap, line);
  if (line.error.empty() && widthsText) {
    line.widths = parsePageWidths(*widthsText);
    if (!line.widths)
      line.error = Bilingual{"--widths 需要 1 到 8 个 200 到 7680 之间的宽度, 以逗号分隔",
                             "--widths needs 1 to 8 widths from 200 to 7680, separated by commas"}
                       .in(language);
  }
  // The file's addresses follow those typed, because the loop has already placed the typed ones.
  if (line.error.empty() && line.pagesFrom) readPagesFile(*line.pagesFrom, line);
  // An empty first address, whether typed blank or not typed at all, is replaced by the first
  // further one so the capture still has a main page.
  if (line.address.empty() && !line.moreAddresses.empty()) {
    line.address = line.moreAddresses.front();
    line.moreAddresses.erase(line.moreAddresses.begin());
  }
  // An empty save root would put the capture folders at the top of the file system.
  if (line.error.empty() && line.saveRoot && namesNoFolder(*line.saveRoot))
    line.error = Bilingual{"--save-root 需要一个文件夹", "--save-root needs a folder"}.in(language);
  if (line.error.empty() && line.cookies && line.cookies->empty())
    line.error = Bilingual{"--cookies 需要一个文件", "--cookies needs a file"}.in(language);
  if (line.error.empty() && line.saveCookies && line.saveCookies->empty())
    line.error = Bilingual{"--save-cookies 需要一个文件", "--save-cookies needs a file"}.in(language);
  // --help and --version need no address, but their other errors are still reported.
  const bool onlyShows = line.help || line.version;
  if (!onlyShows && line.error.empty() && line.address.empty())
    line.error = Bilingual{"没有给出网址", "no address given"}.in(language);
  // The copy test runs only with --preview and an address. previewOnly is set even when the
  // capture-option error follows.
  if (line.error.empty() && line.preview && namesCopyOnDisk(line.address)) {
    line.previewOnly = true;
    if (givesCaptureOptions(line))
      line.error = Bilingual{"--preview 预览已保存的副本时不能带捕获选项",
                             "--preview of a stored copy takes no capture option"}
                       .in(language);
  }
  return line;
}

bool wantsColour(bool outputIsTerminal, const char* noColor, const char* term) {
  if (!outputIsTerminal) return false;
  // NO_COLOR set to an empty string does not turn colour off; only a non-empty value does.
  if (noColor && *noColor) return false;
  return !(term && std::strcmp(term, "dumb") == 0);
}

bool wantsProgressLine(bool errorIsTerminal, const char* term) {
  // Unlike colour, the progress line ignores NO_COLOR and depends only on the error stream and
  // TERM.
  return errorIsTerminal && !(term && std::strcmp(term, "dumb") == 0);
}

}  // namespace qz
