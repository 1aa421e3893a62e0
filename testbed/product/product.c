/* A stand-in for the Corvane product: when started, it notes the start in
   corvane-started.txt beside itself, with the show state it was given, the folder it runs in
   and its command line, and ends. */
#include <string.h>
#include <windows.h>

int WINAPI WinMain(HINSTANCE instance, HINSTANCE previous, LPSTR command_line, int show) {
  char path[MAX_PATH + 32];
  DWORD length = GetModuleFileNameA(NULL, path, MAX_PATH);
  (void)instance;
  (void)previous;
  if (length == 0 || length >= MAX_PATH) return 1;
  char* name = strrchr(path, '\\');
  name = name != NULL ? name + 1 : path;
  strcpy(name, "corvane-started.txt");
  HANDLE file = CreateFileA(path, GENERIC_WRITE, 0, NULL, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, NULL);
  if (file == INVALID_HANDLE_VALUE) return 1;
  char folder[MAX_PATH];
  DWORD folder_length = GetCurrentDirectoryA(MAX_PATH, folder);
  if (folder_length == 0 || folder_length >= MAX_PATH) folder[0] = '\0';
  char line[1024];
  wsprintfA(line, "Corvane 1.0.1.0 started, show state %d, folder \"%s\", command line \"%s\"\r\n", show,
            folder, command_line);
  DWORD written = 0;
  WriteFile(file, line, (DWORD)strlen(line), &written, NULL);
  CloseHandle(file);
  /* A program that starts it with WinExec waits until it is ready for input (at most 30 s):
     look at the message queue once, as a program entering its message loop does. */
  MSG message;
  PeekMessageA(&message, NULL, 0, 0, PM_NOREMOVE);
  return 0;
}
