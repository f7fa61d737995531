/* Runs a program in this console and changes the console's size under it, as a user who
 * drags the window's edge does, for the tests of the Windows build under wine.
 *
 *   resize_console.exe PROGRAM
 *
 * Each time a file "resize.go" turns up in the current folder it is removed, every cell
 * of the screen buffer is overwritten with "#" (the stale lines a resize leaves), and
 * the buffer is set to the size it has, which the console reports to the program as a
 * window size record when the program asked for them. "resize.done" then counts the
 * resizes made. When the program has ended, "modes.txt" holds the console's input mode
 * before it started and after it ended, and this ends with the program's exit code. */
#define WIN32_LEAN_AND_MEAN
#include <windows.h>
#include <shellapi.h>
#include <stdio.h>
#include <wchar.h>

static void Resize(HANDLE out) {
  CONSOLE_SCREEN_BUFFER_INFO info;
  DWORD done = 0;
  COORD origin = {0, 0};
  if (!GetConsoleScreenBufferInfo(out, &info)) return;
  DWORD cells = (DWORD)info.dwSize.X * (DWORD)info.dwSize.Y;
  FillConsoleOutputCharacterW(out, L'#', cells, origin, &done);
  SetConsoleScreenBufferSize(out, info.dwSize);
}

static void WriteText(const char* name, const char* text) {
  FILE* f = fopen(name, "w");
  if (f == NULL) return;
  fputs(text, f);
  fclose(f);
}

int main(void) {
  int argc = 0;
  LPWSTR* argv = CommandLineToArgvW(GetCommandLineW(), &argc);
  if (argv == NULL || argc != 2) return 2;
  HANDLE in = CreateFileW(L"CONIN$", GENERIC_READ | GENERIC_WRITE,
                          FILE_SHARE_READ | FILE_SHARE_WRITE, NULL, OPEN_EXISTING, 0, NULL);
  HANDLE out = CreateFileW(L"CONOUT$", GENERIC_READ | GENERIC_WRITE,
                           FILE_SHARE_READ | FILE_SHARE_WRITE, NULL, OPEN_EXISTING, 0, NULL);
  DWORD mode_before = 0;
  GetConsoleMode(in, &mode_before);

  STARTUPINFOW startup;
  PROCESS_INFORMATION process;
  ZeroMemory(&startup, sizeof startup);
  startup.cb = sizeof startup;
  wchar_t command[2048];
  swprintf(command, sizeof command / sizeof command[0], L"\"%ls\"", argv[1]);
  if (!CreateProcessW(argv[1], command, NULL, NULL, TRUE, 0, NULL, NULL, &startup, &process))
    return 3;
  int resizes = 0;
  while (WaitForSingleObject(process.hProcess, 50) == WAIT_TIMEOUT) {
    if (GetFileAttributesW(L"resize.go") == INVALID_FILE_ATTRIBUTES) continue;
    DeleteFileW(L"resize.go");
    Resize(out);
    char text[32];
    snprintf(text, sizeof text, "%d\n", ++resizes);
    WriteText("resize.done", text);
  }
  DWORD code = 0;
  GetExitCodeProcess(process.hProcess, &code);
  DWORD mode_after = 0;
  GetConsoleMode(in, &mode_after);
  char modes[64];
  snprintf(modes, sizeof modes, "%lu %lu\n", (unsigned long)mode_before,
           (unsigned long)mode_after);
  WriteText("modes.txt", modes);
  return (int)code;
}
