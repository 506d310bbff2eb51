// hostsim's scenario language and its command table.
//
// Scenario files: UTF-8, one command per line, blank lines and lines starting
// with "#" ignored. Words are split at blanks; "..." keeps blanks in a word.
// Texts are converted to GBK before the plug-in sees them; escapes \r \n \t
// \\ \" \@ \$ \xHH (a raw byte) and @repeat(N,text) work in every text, and
// ${NAME} gives the environment variable NAME (e.g. MORVANE_HTTP_PORT, set by
// with-http-server.sh; HOSTSIM_APPDIR, the app directory with its final "\\").
// ${NAME:-text} gives the text where NAME is not set.
// A text marked <text...> is the rest of the line, taken literally (quotes too).
// Function names may leave out "KX_"; [fn] filters may end in "*" ("send*").
// The commands (the table below):
//
//   no-kxoffer                 first line only: run without the stand-in
//   appdir <name>              a fresh app directory named <name> (before startup); a full
//                              path (e.g. ${MORVANE_FULL_DIR}) names a folder made elsewhere
//   appdir-result <text>|@null what KX_getAppDirectory answers, verbatim
//   accounts <qq>...           login list (packed, base64)
//   groups <group>[:<name>]... group list; each entry's first number is 900000000000+group
//   friends <qq>[:<name>]...   friend list
//   raw-login|raw-groups|raw-friends <text>|@null   list answer, verbatim
//   hex-login|hex-groups|hex-friends <hex>...       list answer: base64 of these bytes
//   send-delay <ms>            every KX_send* call takes this long (a slow host)
//   send-result <n>            what every KX_send* call returns
//   send-reenters <sends> <group> <qq> <text...>   the next sends each deliver this
//                              group message to the plug-in from inside the send
//
//   load | unload              LoadLibrary / FreeLibrary the plug-in (load is automatic)
//   restart                    the rest of the script in a new hostsim process (above)
//   appinfo                    calls AppInfo, prints the manifest
//   initialize <auth> <extra>  | startup | exit | enable | disable | menu
//   call <export>              any export, zeros and empty texts
//   groupmsg <group> <qq> <text...>        on the event thread; waits for its return
//   groupmsg-async <group> <qq> <text...>  on the event thread; does not wait
//   groupmsg-null <group> <qq>             with a null message pointer
//   wait-events <ms>           until the event thread is idle
//   check-stack-widths         every export once, harmless arguments
//   null-args                  every export with text parameters, all of them null
//   expect-return <n>          result of the last export call
//   setenv <name> <value...>   sets a variable in this process's environment
//                              (before the plug-in's first call, for what it reads then)
//   soak messages=N posts=P [threads=T] [pictures=K] [commands=C] [sample=S] [picture=<url>]
//                              N watched messages from T host threads, a picture every
//                              K-th, an owner command after every C-th; prints the
//                              process's handles, GDI/USER objects, threads and private
//                              bytes every S messages and checks every post, row and
//                              reply (what the scenario must set up: soak.cpp)
//
//   pump <ms>                  pump window messages for that long
//   wait-calls <n> <ms> [fn]   pump until n host calls (of fn) are recorded
//   clear-calls                forget the host calls recorded so far
//   expect-calls <n> [fn]  |  expect-no-calls [fn]
//   expect-call [#<k>] <fn> [auth=N] [robot=N] [target=N] [thread=main|event|other]
//               [null-text] [text=<text...> | text*=<text...>]
//       checks the k-th call of fn (default: the one after the last checked);
//       text= compares the whole text, text*= looks for a part of it
//   expect-gap <fn> <i> <j> <min-ms> <max-ms>   time between the i-th and j-th call
//
//   write-file <name> <text...> | append-file <name> <text...> | delete-file <name>
//                              in the app directory
//   fill-disk <name>           writes the file <name> in the app directory until the
//                              disk holds no more (for a small file system; delete-file frees it)
//   expect-file <name> <text...> | expect-file-contains <name> <text...> | expect-no-file <name>
//   expect-ini <section> <key> <value...>|@missing      in 配置.ini of the app directory
//   expect-window <caption> visible|hidden|absent|count=N|main-thread ...
//   close-window <caption>     WM_CLOSE to it
//   timer-tick                 WM_TIMER id 1 (the schedule timer) sent to "Morvane机器人"
//                              from the main thread, then a short pump; the timer's own
//                              ticks are dropped, so the clock is read only when told
//   click <text>               BM_CLICK on the button with that text
//   set-text <control> <text...>   types into the control (select all, replace:
//                              EN_CHANGE fires as for typing) | expect-text <control> <text...>
//   type <control> <at> <text...>  types the text one character at a time, 3 ms apart, at
//                              byte offset <at> of the box's text (-1: the end); the
//                              window's queue is served only after the last one
//   expect-wrap <control>      a multi-line edit box that wraps: no horizontal scrolling
//   check <control> on|off     sets the check box and sends BN_CLICKED, as a click does
//   expect-check <control> on|off
//   select <control> <index>   selects a combo box item and sends CBN_SELCHANGE
//   expect-select <control> <index> | expect-image <control> some|none   (a picture box's bitmap)
//   show-page <n>              shows the settings window's tab page n (0 首页, 1 转发内容设置, 2 日志)
//   screenshot <file>          the settings window as it is on the screen, as a 24-bit BMP
//                              in the app directory (or at <file> when it is a full path)
//       <control> is a control of the settings window by its ID or its name, as the
//       plug-in's layout table (src/ui/window_layout.h) gives them: 2012 or 编辑框_主人.
//   expect-log-rows <n> | expect-log-row <row> <kind> <text...>   the report-view list;
//                              rows count from 1, negative from the end; both wait up to
//                              10 s (times the time factor) for the list to show it
//   dialog-answer cancel|ok|button <text...>|file <path...>
//                              how later modal dialogs are answered (default: cancel);
//                              every dialog is answered and recorded, from another thread
//   expect-dialog <caption> [<text...>] | expect-no-dialog   the next recorded dialog
//   remember-cwd | expect-cwd-unchanged   the process's current directory now, and a
//                              check that it is still the remembered one (dialogs move it)
//   show-messagebox <caption> <text...>   a message box of hostsim's own (tests the harness)
//   http-get <url> [<body...>] a GET through WinINet (no proxy); fails unless the answer
//                              is 200 (and the body is exactly <body>)
//   echo <text...>
//
// Exit code: 0 every expectation held, 1 one failed, 2 a mistake in the
// scenario or the set-up, 3 a crash. To add a command, write a Runner method
// and add a row to kCommands.

#include "runner.h"

namespace hostsim {

const Command kCommands[] = {
    {"no-kxoffer", "", 0, 0, false, &Runner::NoKxOffer},
    {"appdir", "<name>", 1, 1, false, &Runner::AppDir},
    {"appdir-result", "<text>|@null", 1, 1, true, &Runner::AppDirResult},
    {"accounts", "<qq>...", 0, -1, true, &Runner::Accounts},
    {"groups", "<group>[:<name>]...", 0, -1, true, &Runner::Groups},
    {"friends", "<qq>[:<name>]...", 0, -1, true, &Runner::Friends},
    {"raw-login", "<text>|@null", 1, 1, true, &Runner::RawLogin},
    {"raw-groups", "<text>|@null", 1, 1, true, &Runner::RawGroups},
    {"raw-friends", "<text>|@null", 1, 1, true, &Runner::RawFriends},
    {"hex-login", "<hex bytes>...", 0, -1, true, &Runner::HexLogin},
    {"hex-groups", "<hex bytes>...", 0, -1, true, &Runner::HexGroups},
    {"hex-friends", "<hex bytes>...", 0, -1, true, &Runner::HexFriends},
    {"send-delay", "<ms>", 1, 1, true, &Runner::SendDelay},
    {"send-result", "<n>", 1, 1, true, &Runner::SendResult},
    {"send-reenters", "<sends> <group> <qq> <text...>", 3, -1, true, &Runner::SendReenters},

    {"load", "", 0, 0, false, &Runner::Load},
    {"unload", "", 0, 0, false, &Runner::Unload},
    {"restart", "", 0, 0, false, &Runner::Restart},
    {"appinfo", "", 0, 0, false, &Runner::AppInfo},
    {"initialize", "<auth> <extra>", 2, 2, false, &Runner::Initialize},
    {"startup", "", 0, 0, false, &Runner::Startup},
    {"exit", "", 0, 0, false, &Runner::Exit},
    {"enable", "", 0, 0, false, &Runner::Enable},
    {"disable", "", 0, 0, false, &Runner::Disable},
    {"menu", "", 0, 0, false, &Runner::Menu},
    {"call", "<export>", 1, 1, false, &Runner::CallAny},
    {"groupmsg", "<group> <qq> <text...>", 2, -1, false, &Runner::GroupMsg},
    {"groupmsg-async", "<group> <qq> <text...>", 2, -1, false, &Runner::GroupMsgAsync},
    {"groupmsg-null", "<group> <qq>", 2, 2, false, &Runner::GroupMsgNull},
    {"wait-events", "<ms>", 1, 1, false, &Runner::WaitEvents},
    {"check-stack-widths", "", 0, 0, false, &Runner::CheckStackWidths},
    {"null-args", "", 0, 0, false, &Runner::NullArgs},
    {"expect-return", "<n>", 1, 1, false, &Runner::ExpectReturn},
    {"setenv", "<name> <value...>", 1, -1, false, &Runner::SetEnv},
    {"soak", "messages=N posts=P [threads=T] [pictures=K] [commands=C] [sample=S] [picture=<url>]", 2, -1, true,
     &Runner::Soak},

    {"pump", "<ms>", 1, 1, false, &Runner::Pump},
    {"wait-calls", "<n> <ms> [function]", 2, 3, true, &Runner::WaitCalls},
    {"clear-calls", "", 0, 0, true, &Runner::ClearCalls},
    {"expect-calls", "<n> [function]", 1, 2, true, &Runner::ExpectCalls},
    {"expect-no-calls", "[function]", 0, 1, true, &Runner::ExpectNoCalls},
    {"expect-call", "[#<k>] <function> [auth=N] [robot=N] [target=N] [thread=main|event|other] [null-text] "
                    "[text=<text...>|text*=<text...>]",
     1, -1, true, &Runner::ExpectCall},
    {"expect-gap", "<function> <i> <j> <min-ms> <max-ms>", 5, 5, true, &Runner::ExpectGap},
    {"expect-manifest", "<text...>", 1, -1, false, &Runner::ExpectManifest},
    {"expect-manifest-repeat", "", 0, 0, false, &Runner::ExpectManifestRepeat},

    {"write-file", "<name> <text...>", 1, -1, false, &Runner::WriteFile},
    {"append-file", "<name> <text...>", 1, -1, false, &Runner::AppendFile},
    {"delete-file", "<name>", 1, 1, false, &Runner::RemoveFile},
    {"fill-disk", "<name>", 1, 1, false, &Runner::FillDisk},
    {"expect-file", "<name> <text...>", 1, -1, false, &Runner::ExpectFile},
    {"expect-file-contains", "<name> <text...>", 2, -1, false, &Runner::ExpectFileContains},
    {"expect-no-file", "<name>", 1, 1, false, &Runner::ExpectNoFile},
    {"expect-ini", "<section> <key> <value...>|@missing", 2, -1, false, &Runner::ExpectIni},
    {"expect-window", "<caption> visible|hidden|absent|count=N|main-thread...", 2, -1, false, &Runner::ExpectWindow},
    {"close-window", "<caption>", 1, 1, false, &Runner::CloseWindow},
    {"timer-tick", "", 0, 0, false, &Runner::TimerTick},
    {"http-get", "<url> [<body...>]", 1, -1, false, &Runner::HttpGet},
    {"click", "<button text...>", 1, -1, false, &Runner::Click},
    {"set-text", "<control> <text...>", 1, -1, false, &Runner::SetText},
    {"expect-text", "<control> <text...>", 1, -1, false, &Runner::ExpectText},
    {"type", "<control> <at> <text...>", 3, -1, false, &Runner::Type},
    {"expect-wrap", "<control>", 1, 1, false, &Runner::ExpectWrap},
    {"check", "<control> on|off", 2, 2, false, &Runner::CheckBox},
    {"expect-check", "<control> on|off", 2, 2, false, &Runner::ExpectCheck},
    {"select", "<control> <index>", 2, 2, false, &Runner::Select},
    {"expect-select", "<control> <index>", 2, 2, false, &Runner::ExpectSelect},
    {"expect-image", "<control> some|none", 2, 2, false, &Runner::ExpectImage},
    {"show-page", "<n>", 1, 1, false, &Runner::ShowPage},
    {"screenshot", "<file...>", 1, -1, false, &Runner::Screenshot},
    {"expect-log-rows", "<n>", 1, 1, false, &Runner::ExpectLogRows},
    {"expect-log-row", "<row> <kind> <text...>", 2, -1, false, &Runner::ExpectLogRow},
    {"dialog-answer", "cancel|ok|button <text...>|file <path...>", 1, -1, false, &Runner::DialogAnswer},
    {"expect-dialog", "<caption> [<text...>]", 1, -1, false, &Runner::ExpectDialog},
    {"expect-no-dialog", "", 0, 0, false, &Runner::ExpectNoDialog},
    {"remember-cwd", "", 0, 0, false, &Runner::RememberCwd},
    {"expect-cwd-unchanged", "", 0, 0, false, &Runner::ExpectCwdUnchanged},
    {"show-messagebox", "<caption> <text...>", 1, -1, false, &Runner::ShowMessageBox},
    {"echo", "<text...>", 0, -1, false, &Runner::Echo},
};
const size_t kCommandCount = sizeof(kCommands) / sizeof(kCommands[0]);

}  // namespace hostsim
