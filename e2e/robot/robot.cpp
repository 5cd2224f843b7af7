// The end-to-end robot: runs inside the test's Wine prefix, starts the
// installer, waits for its windows, writes down everything they show and
// presses what the step file says.
//
//   robot.exe STEPS TRANSCRIPT
//
// STEPS is written by the runner, one step a line: a verb and its arguments,
// separated by blanks, every argument hex-encoded (texts are code page 932
// bytes and may hold blanks, line breaks and 0x5C second bytes):
//
//   caption HEX                   caption of the installer's message boxes
//   timeout SECONDS               how long each wait may take (default 20)
//   progress-timeout SECONDS      how long the progress dialog may stay open
//                                 (default ten times the timeout)
//   hold HEXPATH                  open a file without sharing, keep it open
//   run HEXPATH                   start a program that keeps running (its
//                                 file in use) to the end of the prefix
//   start HEX [HEXLINE]           start this program, "quoted" command line,
//                                 or with exactly the command line HEXLINE
//   expect KIND [ACTION ARG]...   wait for the next window of KIND
//                                 (message, main, progress, browser, any),
//                                 dump it, then run the actions in order:
//                                   snap HEXPATH    screenshot as a .bmp
//                                   press ID        post BM_CLICK to button ID
//                                   browse HEXPATH  select a folder, press OK
//                                   follow          record the progress dialog
//                                                   until it goes away
//                                   follow-poking   the same, clicking the main
//                                                   dialog's two buttons once
//                                   follow-asking   the same, asking both
//                                                   dialogs with WM_NULL every
//                                                   100 ms (ASK records) and
//                                                   posting the commands that
//                                                   end a dialog, once
//                                   follow-ending   the same, asking both dialogs
//                                                   whether the session may end
//                                                   (WM_QUERYENDSESSION, as a
//                                                   logoff asks) every 200 ms
//                                                   (QUERYEND records)
//                                   query-end       ask the main dialog followed
//                                                   last the same, once
//                                   poke-main       post those commands to the
//                                                   main dialog followed last
//                                   measure ID HEXFACE POINTS
//                                                   how many lines static
//                                                   control ID draws its text
//                                                   in: DrawTextA with
//                                                   DT_CALCRECT | DT_WORDBREAK
//                                                   at its client width, in a
//                                                   font made here from the
//                                                   dialog's face and size
//                                                   (MEASURE record)
//   auto HEXDIR                   press through every window to the end,
//                                 with a screenshot of each in HEXDIR
//   drive                         the same without screenshots (fault sweeps)
//   answer-no                     from now on auto and drive answer a Yes/No
//                                 message No (the reinstall question)
//   follow                        resume recording the progress dialog
//   exit                          wait for the program to end; any window it
//                                 shows meanwhile is dumped as UNEXPECTED
//   regdump HEXKEY                dump a registry key's values (HKLM\..,
//                                 HKCU\..), or record that it is absent
//   waitfile HEXPATH              wait until a file exists (a program the
//                                 installer started writes it), then as file
//   file HEXPATH                  dump a file's attributes, or its absence
//   tree HEXPATH                  dump the attributes of a folder and of
//                                 everything below it (TREE records)
//
// The transcript has one record a line, texts hex-encoded; the runner decodes
// and checks it. WINDOW and PRESS records carry ms=, the robot's clock when
// the window turned up or the button was pressed (the run benchmark reads
// them). The robot judges nothing except the kind of each window: on
// a window of another kind it writes MISMATCH, ends the program and stops.

#include <windows.h>
#include <commctrl.h>
#include <shlobj.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <set>
#include <string>
#include <vector>

namespace {

FILE* g_out = nullptr;
std::string g_caption;
DWORD g_timeout_ms = 20000;
bool g_answer_no = false;  // auto and drive press No on a Yes/No message
DWORD g_progress_timeout_ms = 0;  // 0: ten times g_timeout_ms
PROCESS_INFORMATION g_proc = {};
bool g_started = false;
std::set<HWND> g_seen;
HWND g_progress = nullptr;  // the progress dialog last followed
HWND g_main = nullptr;      // the dialog that owned it
double g_foundMs = 0;       // when the window last found turned up (NowMs)

std::string Hex(const std::string& bytes) {
  static const char digits[] = "0123456789abcdef";
  std::string out;
  for (unsigned char c : bytes) {
    out += digits[c >> 4];
    out += digits[c & 15];
  }
  return out.empty() ? "-" : out;
}

std::string Unhex(const std::string& hex) {
  std::string out;
  if (hex == "-") return out;
  for (size_t i = 0; i + 1 < hex.size(); i += 2)
    out += static_cast<char>(std::strtoul(hex.substr(i, 2).c_str(), nullptr, 16));
  return out;
}

// Milliseconds since the robot started, on the performance counter: the
// WINDOW and PRESS records carry it (ms=), for the run benchmark's timing.
double NowMs() {
  static LARGE_INTEGER frequency, start;
  LARGE_INTEGER now;
  if (frequency.QuadPart == 0) {
    QueryPerformanceFrequency(&frequency);
    QueryPerformanceCounter(&start);
  }
  QueryPerformanceCounter(&now);
  return 1000.0 * static_cast<double>(now.QuadPart - start.QuadPart) /
         static_cast<double>(frequency.QuadPart);
}

void Record(const char* fmt, ...) {
  va_list args;
  va_start(args, fmt);
  std::vfprintf(g_out, fmt, args);
  va_end(args);
  std::fputc('\n', g_out);
  std::fflush(g_out);
}

std::string WindowText(HWND hwnd) {
  // For another process's window Wine answers from the window's stored
  // text, without a message to the (possibly busy) owner thread.
  char buf[4096];
  int n = GetWindowTextA(hwnd, buf, sizeof buf);
  return std::string(buf, n > 0 ? n : 0);
}

std::string ClassOf(HWND hwnd) {
  char buf[256];
  int n = GetClassNameA(hwnd, buf, sizeof buf);
  return std::string(buf, n > 0 ? n : 0);
}

struct Child {
  HWND hwnd;
  int id;
  std::string cls;
};

BOOL CALLBACK CollectChild(HWND hwnd, LPARAM lp) {
  auto* v = reinterpret_cast<std::vector<Child>*>(lp);
  v->push_back({hwnd, GetDlgCtrlID(hwnd), ClassOf(hwnd)});
  return TRUE;
}

std::vector<Child> ChildrenOf(HWND hwnd) {
  std::vector<Child> v;
  EnumChildWindows(hwnd, CollectChild, reinterpret_cast<LPARAM>(&v));
  return v;
}

HWND ChildById(HWND dlg, int id) {
  for (const Child& c : ChildrenOf(dlg))
    if (c.id == id && GetParent(c.hwnd) == dlg) return c.hwnd;
  return nullptr;
}

bool HasChildId(const std::vector<Child>& cs, int id) {
  for (const Child& c : cs)
    if (c.id == id) return true;
  return false;
}

std::string Kind(HWND hwnd) {
  std::vector<Child> cs = ChildrenOf(hwnd);
  for (const Child& c : cs)
    if (c.cls == "SysTreeView32") return "browser";
  if (ClassOf(hwnd) != "#32770") return "other";
  std::string caption = WindowText(hwnd);
  if (!g_caption.empty() && caption == g_caption && HasChildId(cs, 65535))
    return "message";
  if (caption.empty() && HasChildId(cs, 1001)) return "progress";
  if (caption.empty() && HasChildId(cs, IDOK) && HasChildId(cs, IDCANCEL))
    return "main";
  return "other";
}

void DumpWindow(const char* tag, HWND hwnd, const std::string& kind) {
  RECT wr, cr;
  GetWindowRect(hwnd, &wr);
  GetClientRect(hwnd, &cr);
  POINT origin = {0, 0};
  ClientToScreen(hwnd, &origin);
  Record("%s kind=%s class=%s caption=%s rect=%ld,%ld,%ld,%ld client=%ld,%ld,%ld,%ld ms=%.1f",
         tag, kind.c_str(), Hex(ClassOf(hwnd)).c_str(), Hex(WindowText(hwnd)).c_str(),
         wr.left, wr.top, wr.right, wr.bottom, origin.x, origin.y,
         origin.x + cr.right, origin.y + cr.bottom, g_foundMs);
  for (const Child& c : ChildrenOf(hwnd)) {
    if (GetParent(c.hwnd) != hwnd) continue;
    RECT r;
    GetWindowRect(c.hwnd, &r);
    MapWindowPoints(nullptr, hwnd, reinterpret_cast<POINT*>(&r), 2);
    LONG style = GetWindowLongA(c.hwnd, GWL_STYLE);
    Record("CTRL id=%d class=%s text=%s rect=%ld,%ld,%ld,%ld visible=%d enabled=%d style=%08lx",
           c.id, Hex(c.cls).c_str(), Hex(WindowText(c.hwnd)).c_str(), r.left, r.top,
           r.right, r.bottom, IsWindowVisible(c.hwnd) ? 1 : 0,
           IsWindowEnabled(c.hwnd) ? 1 : 0, static_cast<unsigned long>(style));
  }
}

struct Search {
  DWORD pid;
  HWND found;
};

BOOL CALLBACK FindNew(HWND hwnd, LPARAM lp) {
  auto* s = reinterpret_cast<Search*>(lp);
  DWORD pid = 0;
  GetWindowThreadProcessId(hwnd, &pid);
  if (pid != s->pid || !IsWindowVisible(hwnd) || g_seen.count(hwnd)) return TRUE;
  s->found = hwnd;
  return FALSE;
}

bool ProcessEnded(DWORD wait_ms) {
  return WaitForSingleObject(g_proc.hProcess, wait_ms) == WAIT_OBJECT_0;
}

// The next visible top-level window of the program that has not been seen.
HWND NextWindow(DWORD timeout_ms) {
  DWORD start = GetTickCount();
  for (;;) {
    Search s = {g_proc.dwProcessId, nullptr};
    EnumWindows(FindNew, reinterpret_cast<LPARAM>(&s));
    if (s.found) {
      g_foundMs = NowMs();
      g_seen.insert(s.found);
      // Let it finish its initialisation and first paint; not the progress
      // dialog, whose first file shows 100 ms after it appears.
      if (Kind(s.found) != "progress") Sleep(150);
      return s.found;
    }
    if (ProcessEnded(50)) return nullptr;
    if (GetTickCount() - start > timeout_ms) return nullptr;
  }
}

void WaitGone(HWND hwnd) {
  DWORD start = GetTickCount();
  while (IsWindow(hwnd) && IsWindowVisible(hwnd) && GetTickCount() - start < g_timeout_ms)
    Sleep(20);
}

bool Press(HWND dlg, int id) {
  HWND button = ChildById(dlg, id);
  if (!button) {
    Record("ERROR what=no-button id=%d", id);
    return false;
  }
  Record("PRESS id=%d text=%s enabled=%d ms=%.1f", id, Hex(WindowText(button)).c_str(),
         IsWindowEnabled(button) ? 1 : 0, NowMs());
  PostMessageA(button, BM_CLICK, 0, 0);
  return true;
}

// The lines a static control draws its text in, measured as the control
// draws it: DrawTextA with DT_WORDBREAK and DT_EXPANDTABS (DT_NOPREFIX for
// SS_NOPREFIX) in the control's client width. A font handle belongs to the
// process that made it, so the dialog's font is made again here from its face
// and point size, as the dialog manager makes it for a DS_SETFONT template;
// the record also gives that font's dialog base units and the dialog's
// client size, for the caller to see that it is the dialog's font.
bool MeasureControl(HWND dlg, int id, const std::string& face, int points) {
  HWND ctrl = ChildById(dlg, id);
  if (!ctrl) {
    Record("ERROR what=no-control id=%d", id);
    return false;
  }
  HDC dc = GetDC(nullptr);
  const int height = -MulDiv(points, GetDeviceCaps(dc, LOGPIXELSY), 72);
  HFONT font = CreateFontA(height, 0, 0, 0, FW_NORMAL, FALSE, FALSE, FALSE, DEFAULT_CHARSET,
                           OUT_DEFAULT_PRECIS, CLIP_DEFAULT_PRECIS, DEFAULT_QUALITY,
                           DEFAULT_PITCH | FF_DONTCARE, face.c_str());
  HGDIOBJ old = SelectObject(dc, font);
  TEXTMETRICA tm;
  GetTextMetricsA(dc, &tm);
  static const char letters[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz";
  SIZE extent = {};
  GetTextExtentPoint32A(dc, letters, 52, &extent);
  const LONG base_x = (extent.cx / 26 + 1) / 2;

  RECT client, dlg_client;
  GetClientRect(ctrl, &client);
  GetClientRect(dlg, &dlg_client);
  const LONG style = GetWindowLongA(ctrl, GWL_STYLE);
  UINT flags = DT_CALCRECT | DT_WORDBREAK | DT_EXPANDTABS;
  if ((style & SS_TYPEMASK) == SS_CENTER) flags |= DT_CENTER;
  if (style & SS_NOPREFIX) flags |= DT_NOPREFIX;
  const std::string text = WindowText(ctrl);
  RECT r = {0, 0, client.right, 0};
  const int drawn = DrawTextA(dc, text.c_str(), static_cast<int>(text.size()), &r, flags);
  const int lines = tm.tmHeight > 0 ? (drawn + tm.tmHeight - 1) / tm.tmHeight : 0;
  Record("MEASURE id=%d width=%ld height=%ld lines=%d drawn=%d line_height=%ld base=%ld,%ld "
         "dialog=%ld,%ld text=%s",
         id, client.right, client.bottom, lines, drawn, tm.tmHeight, base_x, tm.tmHeight,
         dlg_client.right, dlg_client.bottom, Hex(text).c_str());
  SelectObject(dc, old);
  DeleteObject(font);
  ReleaseDC(nullptr, dc);
  return true;
}

bool SnapScreen(const std::string& path) {
  HDC screen = GetDC(nullptr);
  int w = GetDeviceCaps(screen, HORZRES), h = GetDeviceCaps(screen, VERTRES);
  BITMAPINFO bi = {};
  bi.bmiHeader.biSize = sizeof bi.bmiHeader;
  bi.bmiHeader.biWidth = w;
  bi.bmiHeader.biHeight = h;
  bi.bmiHeader.biPlanes = 1;
  bi.bmiHeader.biBitCount = 24;
  void* bits = nullptr;
  HBITMAP dib = CreateDIBSection(screen, &bi, DIB_RGB_COLORS, &bits, nullptr, 0);
  HDC mem = CreateCompatibleDC(screen);
  HGDIOBJ old = SelectObject(mem, dib);
  BitBlt(mem, 0, 0, w, h, screen, 0, 0, SRCCOPY);
  GdiFlush();
  DWORD stride = ((w * 3 + 3) & ~3), size = stride * h;
  BITMAPFILEHEADER fh = {};
  fh.bfType = 0x4D42;
  fh.bfOffBits = sizeof fh + sizeof bi.bmiHeader;
  fh.bfSize = fh.bfOffBits + size;
  bool ok = false;
  if (FILE* f = std::fopen(path.c_str(), "wb")) {
    ok = std::fwrite(&fh, sizeof fh, 1, f) == 1 &&
         std::fwrite(&bi.bmiHeader, sizeof bi.bmiHeader, 1, f) == 1 &&
         std::fwrite(bits, size, 1, f) == 1;
    ok = (std::fclose(f) == 0) && ok;
  }
  SelectObject(mem, old);
  DeleteDC(mem);
  DeleteObject(dib);
  ReleaseDC(nullptr, screen);
  Record("SNAP path=%s ok=%d", Hex(path).c_str(), ok ? 1 : 0);
  return ok;
}

// The share of the progress bar that is painted in the highlight colour, in
// thousandths, read from the screen. PBM_GETPOS would need the owner thread,
// which answers no message while the run goes on.
int BarFill(HWND bar) {
  RECT r;
  if (!GetWindowRect(bar, &r) || r.right - r.left < 4) return -1;
  int y = (r.top + r.bottom) / 2, x0 = r.left + 1, x1 = r.right - 1;
  HDC screen = GetDC(nullptr);
  HDC mem = CreateCompatibleDC(screen);
  HBITMAP bmp = CreateCompatibleBitmap(screen, x1 - x0, 1);
  HGDIOBJ old = SelectObject(mem, bmp);
  BitBlt(mem, 0, 0, x1 - x0, 1, screen, x0, y, SRCCOPY);
  COLORREF hi = GetSysColor(COLOR_HIGHLIGHT);
  int filled = 0;
  for (int x = 0; x < x1 - x0; ++x)
    if (GetPixel(mem, x, 0) == hi) ++filled;
  SelectObject(mem, old);
  DeleteObject(bmp);
  DeleteDC(mem);
  ReleaseDC(nullptr, screen);
  return filled * 1000 / (x1 - x0);
}

// The bar's fill once it holds still. The installer repaints the bar after
// erasing it, so a reading taken during a repaint shows the fill it is
// growing towards only in part, and on a loaded machine that part may lie
// above the state before. Readings taken a few milliseconds apart until two
// in a row agree pass over such a moment; a bar that never holds still gives
// its last reading after a bounded number of tries.
int SteadyBarFill(HWND bar) {
  const int kTries = 20;
  const DWORD kGapMs = 5;
  int fill = BarFill(bar);
  for (int i = 0; i < kTries; ++i) {
    Sleep(kGapMs);
    int again = BarFill(bar);
    if (again == fill) return fill;
    fill = again;
  }
  return fill;
}

std::string ProgressState(HWND dlg) {
  std::string state;
  for (int id : {1015, 1012, 1006}) {
    HWND c = ChildById(dlg, id);
    state += " t" + std::to_string(id) + "=" + (c ? Hex(WindowText(c)) : std::string("-"));
  }
  HWND bar = ChildById(dlg, 1001);
  state += " fill=" + std::to_string(bar ? SteadyBarFill(bar) : -1);
  // The buttons of the dialog that owns it (the main dialog): may they be
  // pressed while the run goes on?
  HWND owner = GetWindow(dlg, GW_OWNER);
  HWND ok = owner ? ChildById(owner, IDOK) : nullptr;
  HWND cancel = owner ? ChildById(owner, IDCANCEL) : nullptr;
  state += std::string(" owner=") + (ok ? (IsWindowEnabled(ok) ? "1" : "0") : "-") +
           (cancel ? (IsWindowEnabled(cancel) ? "1" : "0") : "-");
  return state;
}

bool NewWindowShown() {
  Search s = {g_proc.dwProcessId, nullptr};
  EnumWindows(FindNew, reinterpret_cast<LPARAM>(&s));
  return s.found != nullptr;
}

// How long `window` takes to answer WM_NULL, in milliseconds (a hung-window
// check asks the same); -1 when it does not answer within 5 s.
double AskTime(HWND window) {
  LARGE_INTEGER frequency, before, after;
  QueryPerformanceFrequency(&frequency);
  QueryPerformanceCounter(&before);
  DWORD_PTR result = 0;
  LRESULT answered = SendMessageTimeoutA(window, WM_NULL, 0, 0, SMTO_NORMAL, 5000, &result);
  QueryPerformanceCounter(&after);
  if (!answered) return -1;
  return 1000.0 * static_cast<double>(after.QuadPart - before.QuadPart) /
         static_cast<double>(frequency.QuadPart);
}

// What a user (or another program) sends the dialogs during the run to end
// or restart it: the buttons' commands, closing, Enter and Esc. None of it
// may do anything before the run has ended.
void PostEndingCommands(HWND main, HWND progress) {
  for (HWND w : {main, progress}) {
    if (!w) continue;
    PostMessageA(w, WM_COMMAND, MAKEWPARAM(IDOK, BN_CLICKED), 0);
    PostMessageA(w, WM_COMMAND, MAKEWPARAM(IDCANCEL, BN_CLICKED), 0);
    PostMessageA(w, WM_KEYDOWN, VK_RETURN, 0);
    PostMessageA(w, WM_KEYDOWN, VK_ESCAPE, 0);
    PostMessageA(w, WM_SYSCOMMAND, SC_CLOSE, 0);  // Alt+F4
    PostMessageA(w, WM_CLOSE, 0, 0);
  }
  Record("POKE what=commands main=%d progress=%d", main ? 1 : 0, progress ? 1 : 0);
}

// What `window` answers a logoff's question whether the session may end
// (WM_QUERYENDSESSION, ENDSESSION_LOGOFF): 1 yes, 0 no, -1 no answer within
// 5 s. A refused question is followed, as the system does, by WM_ENDSESSION
// saying that the session goes on.
int QueryEnd(HWND window) {
  DWORD_PTR result = 0;
  if (!SendMessageTimeoutA(window, WM_QUERYENDSESSION, 0, ENDSESSION_LOGOFF, SMTO_NORMAL, 5000,
                           &result)) {
    return -1;
  }
  if (result == 0) {
    SendMessageTimeoutA(window, WM_ENDSESSION, FALSE, ENDSESSION_LOGOFF, SMTO_NORMAL, 5000,
                        &result);
    return 0;
  }
  return 1;
}

enum class FollowMode { kWatch, kPoke, kAsk, kEnding };

// Records every change of the progress dialog until it goes away, or until
// another window of the program turns up (a message in the middle of the
// run), which the next step then handles; "follow" alone resumes.
void Follow(HWND dlg, FollowMode mode = FollowMode::kWatch) {
  std::string last;
  DWORD start = GetTickCount();
  DWORD lastAsk = 0;
  bool poke = mode == FollowMode::kPoke;
  bool posted = false;
  g_progress = dlg;
  HWND owner = dlg ? GetWindow(dlg, GW_OWNER) : nullptr;
  g_main = owner;
  while (dlg && IsWindow(dlg) && IsWindowVisible(dlg)) {
    if (NewWindowShown()) {
      Record("PROGRESS-PAUSE");
      return;
    }
    if (mode == FollowMode::kAsk && GetTickCount() - lastAsk >= 100) {
      lastAsk = GetTickCount();
      // Both dialogs in turn. gone=1: the window was destroyed before it
      // answered (the end of the run overtook the ask).
      for (HWND w : {owner, dlg}) {
        if (!w || !IsWindow(w)) continue;
        double ms = AskTime(w);
        Record("ASK who=%s ms=%.1f gone=%d", w == owner ? "main" : "progress", ms,
               IsWindow(w) ? 0 : 1);
      }
      if (!IsWindow(dlg)) break;
    }
    // Asked once the run is under way (a file shown; before it the dialog
    // only settles); an answer given when the progress dialog was already
    // hidden (the run over, the question answered in the closing message's
    // loop) says running=0.
    char file[8] = "";
    HWND fileBox = ChildById(dlg, 1012);
    if (mode == FollowMode::kEnding && GetTickCount() - lastAsk >= 200 && fileBox &&
        GetWindowTextA(fileBox, file, sizeof file) > 0) {
      lastAsk = GetTickCount();
      for (HWND w : {owner, dlg}) {
        if (!w || !IsWindow(w)) continue;
        const int answer = QueryEnd(w);
        Record("QUERYEND who=%s answer=%d gone=%d running=%d", w == owner ? "main" : "progress",
               answer, IsWindow(w) ? 0 : 1, IsWindow(dlg) && IsWindowVisible(dlg) ? 1 : 0);
      }
      if (!IsWindow(dlg)) break;
    }
    std::string state = ProgressState(dlg);
    if (!IsWindow(dlg)) break;
    if (state != last) {
      Record("PROGRESS%s", state.c_str());
      last = state;
      if (poke) {
        // A user clicking 解凍 and 中止 again in the middle of the run.
        for (int id : {IDCANCEL, IDOK}) {
          HWND b = owner ? ChildById(owner, id) : nullptr;
          if (b) PostMessageA(b, BM_CLICK, 0, 0);
          Record("POKE id=%d posted=%d", id, b ? 1 : 0);
        }
        poke = false;
      }
      // Once the run is under way, the commands that end or restart it.
      if (mode == FollowMode::kAsk && !posted) {
        PostEndingCommands(owner, dlg);
        posted = true;
      }
    }
    if (GetTickCount() - start >
        (g_progress_timeout_ms ? g_progress_timeout_ms : 10 * g_timeout_ms)) {
      Record("ERROR what=progress-timeout");
      return;
    }
    Sleep(mode == FollowMode::kAsk ? 10 : 30);
  }
  Record("PROGRESS-END");
}

// Selects PATH in the folder browser: the path goes into the program's own
// memory, since BFFM_SETSELECTIONA takes a pointer in the receiver's space.
bool Browse(HWND dlg, const std::string& path) {
  void* remote = VirtualAllocEx(g_proc.hProcess, nullptr, path.size() + 1,
                                MEM_COMMIT | MEM_RESERVE, PAGE_READWRITE);
  SIZE_T written = 0;
  if (!remote || !WriteProcessMemory(g_proc.hProcess, remote, path.c_str(),
                                     path.size() + 1, &written)) {
    Record("ERROR what=remote-memory");
    return false;
  }
  Record("BROWSE path=%s", Hex(path).c_str());
  PostMessageA(dlg, BFFM_SETSELECTIONA, TRUE, reinterpret_cast<LPARAM>(remote));
  Sleep(500);
  return Press(dlg, IDOK);
}

void EndProgram() {
  if (g_started && !ProcessEnded(0)) {
    TerminateProcess(g_proc.hProcess, 255);
    ProcessEnded(5000);
  }
}

std::vector<std::string> Split(const std::string& line) {
  std::vector<std::string> words;
  size_t i = 0;
  while (i < line.size()) {
    while (i < line.size() && (line[i] == ' ' || line[i] == '\r')) ++i;
    size_t j = i;
    while (j < line.size() && line[j] != ' ' && line[j] != '\r') ++j;
    if (j > i) words.push_back(line.substr(i, j - i));
    i = j;
  }
  return words;
}

bool Expect(const std::vector<std::string>& w) {
  const std::string& want = w[1];
  HWND hwnd = NextWindow(g_timeout_ms);
  if (!hwnd) {
    if (ProcessEnded(0)) {
      DWORD code = 0;
      GetExitCodeProcess(g_proc.hProcess, &code);
      Record("MISMATCH want=%s got=exit code=%lu", want.c_str(), code);
    } else {
      Record("MISMATCH want=%s got=timeout", want.c_str());
    }
    return false;
  }
  std::string kind = Kind(hwnd);
  DumpWindow("WINDOW", hwnd, kind);
  if (want != "any" && kind != want) {
    Record("MISMATCH want=%s got=%s", want.c_str(), kind.c_str());
    return false;
  }
  for (size_t i = 2; i < w.size(); ++i) {
    const std::string& action = w[i];
    if (action == "snap" && i + 1 < w.size()) {
      Sleep(400);
      SnapScreen(Unhex(w[++i]));
    } else if (action == "press" && i + 1 < w.size()) {
      if (!Press(hwnd, std::atoi(w[++i].c_str()))) return false;
      if (kind == "message") WaitGone(hwnd);
    } else if (action == "browse" && i + 1 < w.size()) {
      if (!Browse(hwnd, Unhex(w[++i]))) return false;
      WaitGone(hwnd);
    } else if (action == "measure" && i + 3 < w.size()) {
      const int id = std::atoi(w[i + 1].c_str());
      const std::string face = Unhex(w[i + 2]);
      const int points = std::atoi(w[i + 3].c_str());
      i += 3;
      if (!MeasureControl(hwnd, id, face, points)) return false;
    } else if (action == "follow") {
      Follow(hwnd);
    } else if (action == "follow-poking") {
      Follow(hwnd, FollowMode::kPoke);
    } else if (action == "follow-asking") {
      Follow(hwnd, FollowMode::kAsk);
    } else if (action == "follow-ending") {
      Follow(hwnd, FollowMode::kEnding);
    } else if (action == "query-end") {
      HWND main = g_main && IsWindow(g_main) ? g_main : nullptr;
      Record("QUERYEND who=main answer=%d gone=%d", main ? QueryEnd(main) : -1, main ? 0 : 1);
    } else if (action == "poke-main") {
      // The commands that would end or restart the run, sent to the main
      // dialog while this window (the closing message) is open.
      PostEndingCommands(g_main && IsWindow(g_main) ? g_main : nullptr, nullptr);
      Sleep(300);
    } else {
      Record("ERROR what=bad-action action=%s", action.c_str());
      return false;
    }
  }
  return true;
}

// Drives the program through to its end without a script: every window is
// dumped and photographed (SNAPDIR\NN-KIND.bmp), messages get Yes or OK,
// the main dialog and the folder browser get OK, the progress dialog is
// followed.
// With an empty SNAPDIR nothing is photographed.
bool Auto(const std::string& snapdir) {
  for (int n = 1;; ++n) {
    HWND hwnd = NextWindow(g_timeout_ms);
    if (!hwnd) return ProcessEnded(0);
    std::string kind = Kind(hwnd);
    DumpWindow("WINDOW", hwnd, kind);
    if (!snapdir.empty()) {
      char name[64];
      std::snprintf(name, sizeof name, "\\%02d-%s.bmp", n, kind.c_str());
      Sleep(400);
      SnapScreen(snapdir + name);
    }
    if (kind == "progress") {
      Follow(hwnd);
    } else if (kind == "message") {
      const int yes = g_answer_no ? IDNO : IDYES;
      if (!Press(hwnd, ChildById(hwnd, yes) ? yes : IDOK)) return false;
      WaitGone(hwnd);
    } else if (kind == "main" || kind == "browser") {
      if (!Press(hwnd, IDOK)) return false;
    } else {
      Record("ERROR what=unknown-window");
      return false;
    }
  }
}

bool WaitExit() {
  DWORD start = GetTickCount();
  bool clean = true;
  while (!ProcessEnded(50)) {
    Search s = {g_proc.dwProcessId, nullptr};
    EnumWindows(FindNew, reinterpret_cast<LPARAM>(&s));
    if (s.found) {
      g_seen.insert(s.found);
      Sleep(150);
      DumpWindow("UNEXPECTED", s.found, Kind(s.found));
      clean = false;
      break;
    }
    if (GetTickCount() - start > g_timeout_ms) {
      Record("ERROR what=exit-timeout");
      clean = false;
      break;
    }
  }
  EndProgram();
  DWORD code = 0;
  GetExitCodeProcess(g_proc.hProcess, &code);
  Record("EXIT code=%lu", code);
  return clean;
}

void RegDump(const std::string& path) {
  HKEY root = nullptr;
  std::string sub;
  if (path.compare(0, 5, "HKLM\\") == 0) {
    root = HKEY_LOCAL_MACHINE;
    sub = path.substr(5);
  } else if (path.compare(0, 5, "HKCU\\") == 0) {
    root = HKEY_CURRENT_USER;
    sub = path.substr(5);
  } else {
    Record("ERROR what=bad-key key=%s", Hex(path).c_str());
    return;
  }
  HKEY key;
  if (RegOpenKeyExA(root, sub.c_str(), 0, KEY_READ, &key) != ERROR_SUCCESS) {
    Record("REGKEY key=%s present=0", Hex(path).c_str());
    return;
  }
  Record("REGKEY key=%s present=1", Hex(path).c_str());
  for (DWORD i = 0;; ++i) {
    char name[1024];
    DWORD name_len = sizeof name, type = 0, data_len = 0;
    static unsigned char data[65536];
    data_len = sizeof data;
    LONG rc = RegEnumValueA(key, i, name, &name_len, nullptr, &type, data, &data_len);
    if (rc != ERROR_SUCCESS) break;
    Record("REGVALUE name=%s type=%lu data=%s", Hex(std::string(name, name_len)).c_str(),
           type, Hex(std::string(reinterpret_cast<char*>(data), data_len)).c_str());
  }
  RegCloseKey(key);
}

void FileDump(const std::string& path) {
  DWORD attrs = GetFileAttributesA(path.c_str());
  if (attrs == INVALID_FILE_ATTRIBUTES)
    Record("FILE path=%s present=0", Hex(path).c_str());
  else
    Record("FILE path=%s present=1 attrs=%lu", Hex(path).c_str(), attrs);
}

// A file's bytes as FNV-1a (64 bits), with its size; false when unreadable.
bool HashFile(const std::string& path, unsigned long long* hash, unsigned long long* size) {
  HANDLE file = CreateFileA(path.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE,
                            nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) return false;
  unsigned long long h = 0xcbf29ce484222325ull, n = 0;
  static unsigned char buffer[65536];
  DWORD got = 0;
  while (ReadFile(file, buffer, sizeof buffer, &got, nullptr) && got != 0) {
    for (DWORD i = 0; i < got; ++i) h = (h ^ buffer[i]) * 0x100000001b3ull;
    n += got;
  }
  CloseHandle(file);
  *hash = h;
  *size = n;
  return true;
}

// The folder's attributes, then every file and folder below it, depth first
// in the order FindNextFileA gives; files with their size and FNV-1a hash.
void TreeDump(const std::string& path) {
  DWORD attrs = GetFileAttributesA(path.c_str());
  if (attrs == INVALID_FILE_ATTRIBUTES) {
    Record("TREE path=%s present=0", Hex(path).c_str());
    return;
  }
  if (!(attrs & FILE_ATTRIBUTE_DIRECTORY)) {
    unsigned long long hash = 0, size = 0;
    if (HashFile(path, &hash, &size)) {
      Record("TREE path=%s present=1 attrs=%lu size=%llu hash=%016llx", Hex(path).c_str(), attrs,
             size, hash);
    } else {
      Record("TREE path=%s present=1 attrs=%lu size=? hash=?", Hex(path).c_str(), attrs);
    }
    return;
  }
  Record("TREE path=%s present=1 attrs=%lu", Hex(path).c_str(), attrs);
  WIN32_FIND_DATAA data;
  HANDLE find = FindFirstFileA((path + "\\*").c_str(), &data);
  if (find == INVALID_HANDLE_VALUE) return;
  std::vector<std::string> names;
  do {
    std::string name = data.cFileName;
    if (name != "." && name != "..") names.push_back(name);
  } while (FindNextFileA(find, &data));
  FindClose(find);
  for (const std::string& name : names) TreeDump(path + "\\" + name);
}

bool Start(const std::string& program, const std::string* commandLine = nullptr) {
  if (g_started) {  // a second run of the same scenario
    EndProgram();
    CloseHandle(g_proc.hThread);
    CloseHandle(g_proc.hProcess);
    g_started = false;
    g_progress = nullptr;
  }
  std::string cmd = commandLine != nullptr ? *commandLine : "\"" + program + "\"";
  std::vector<char> buf(cmd.begin(), cmd.end());
  buf.push_back('\0');
  STARTUPINFOA si = {};
  si.cb = sizeof si;
  if (!CreateProcessA(program.c_str(), buf.data(), nullptr, nullptr, FALSE, 0, nullptr,
                      nullptr, &si, &g_proc)) {
    Record("ERROR what=start-failed error=%lu", GetLastError());
    return false;
  }
  g_started = true;
  Record("START program=%s cmdline=%s pid=%lu acp=%u", Hex(program).c_str(), Hex(cmd).c_str(),
         g_proc.dwProcessId, GetACP());
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: robot STEPS TRANSCRIPT\n");
    return 2;
  }
  FILE* steps = std::fopen(argv[1], "rb");
  g_out = std::fopen(argv[2], "wb");
  if (!steps || !g_out) {
    std::fprintf(stderr, "robot: cannot open %s or %s\n", argv[1], argv[2]);
    return 2;
  }
  InitCommonControls();
  bool ok = true;
  char line[8192];
  while (ok && std::fgets(line, sizeof line, steps)) {
    std::string text(line);
    while (!text.empty() && (text.back() == '\n' || text.back() == '\r')) text.pop_back();
    std::vector<std::string> w = Split(text);
    if (w.empty() || w[0][0] == '#') continue;
    const std::string& verb = w[0];
    if (verb == "caption" && w.size() == 2) {
      g_caption = Unhex(w[1]);
    } else if (verb == "timeout" && w.size() == 2) {
      g_timeout_ms = static_cast<DWORD>(std::atoi(w[1].c_str())) * 1000;
    } else if (verb == "progress-timeout" && w.size() == 2) {
      g_progress_timeout_ms = static_cast<DWORD>(std::atoi(w[1].c_str())) * 1000;
    } else if (verb == "start" && w.size() == 2) {
      ok = Start(Unhex(w[1]));
    } else if (verb == "start" && w.size() == 3) {
      const std::string commandLine = Unhex(w[2]);
      ok = Start(Unhex(w[1]), &commandLine);
    } else if (verb == "expect" && w.size() >= 2 && g_started) {
      ok = Expect(w);
    } else if (verb == "auto" && w.size() == 2 && g_started) {
      ok = Auto(Unhex(w[1]));
    } else if (verb == "drive" && g_started) {
      ok = Auto(std::string());
    } else if (verb == "answer-no") {
      g_answer_no = true;
    } else if (verb == "follow" && g_started) {
      Follow(g_progress);
    } else if (verb == "exit" && g_started) {
      ok = WaitExit();
    } else if (verb == "regdump" && w.size() == 2) {
      RegDump(Unhex(w[1]));
    } else if (verb == "run" && w.size() == 2) {
      // Another program running from its file while the installer replaces
      // it; it runs until the prefix's wineserver ends.
      std::string path = Unhex(w[1]);
      std::string line = "\"" + path + "\"";
      STARTUPINFOA startup;
      ZeroMemory(&startup, sizeof startup);
      startup.cb = sizeof startup;
      PROCESS_INFORMATION info;
      ZeroMemory(&info, sizeof info);
      BOOL started = CreateProcessA(path.c_str(), &line[0], nullptr, nullptr, FALSE, 0, nullptr,
                                    nullptr, &startup, &info);
      if (started) {
        WaitForInputIdle(info.hProcess, 5000);
        CloseHandle(info.hThread);
        CloseHandle(info.hProcess);
      }
      Record("RUN path=%s ok=%d", Hex(path).c_str(), started ? 1 : 0);
      ok = started != FALSE;
    } else if (verb == "hold" && w.size() == 2) {
      // Another program holding a file open without sharing; kept open to
      // the robot's end.
      std::string path = Unhex(w[1]);
      HANDLE h = CreateFileA(path.c_str(), GENERIC_READ, 0, nullptr, OPEN_EXISTING,
                             FILE_ATTRIBUTE_NORMAL, nullptr);
      Record("HOLD path=%s ok=%d", Hex(path).c_str(), h != INVALID_HANDLE_VALUE ? 1 : 0);
      ok = h != INVALID_HANDLE_VALUE;
    } else if (verb == "waitfile" && w.size() == 2) {
      std::string path = Unhex(w[1]);
      DWORD start = GetTickCount();
      while (GetFileAttributesA(path.c_str()) == INVALID_FILE_ATTRIBUTES &&
             GetTickCount() - start < g_timeout_ms)
        Sleep(50);
      Sleep(200);  // let its writer finish
      FileDump(path);
    } else if (verb == "file" && w.size() == 2) {
      FileDump(Unhex(w[1]));
    } else if (verb == "tree" && w.size() == 2) {
      TreeDump(Unhex(w[1]));
    } else {
      Record("ERROR what=bad-step verb=%s", verb.c_str());
      ok = false;
    }
  }
  EndProgram();
  Record(ok ? "DONE ok=1" : "DONE ok=0");
  std::fclose(g_out);
  return ok ? 0 : 1;
}
