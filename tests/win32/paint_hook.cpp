// A message hook the controls driver places on the program's window thread
// (a hook of another process lives in a DLL that the system loads there):
// each time that thread takes a WM_PAINT for the panel, the panel's update
// region (the parts the program invalidated) is posted to the driver's
// "Sondrel Paint Log" window as (left, top) and (right, bottom).
#include <windows.h>

namespace {

HINSTANCE module = nullptr;

LRESULT CALLBACK on_message(int code, WPARAM wp, LPARAM lp) {
  const MSG* m = reinterpret_cast<const MSG*>(lp);
  if (code == HC_ACTION && wp == PM_REMOVE && m->message == WM_PAINT) {
    char name[64] = "";
    GetClassNameA(m->hwnd, name, sizeof name);
    RECT r;
    if (lstrcmpA(name, "Sondrel Main Panel") == 0 && GetUpdateRect(m->hwnd, &r, FALSE))
      if (HWND log = FindWindowA("Sondrel Paint Log", nullptr))
        PostMessageA(log, WM_APP, MAKEWPARAM(r.left, r.top), MAKELPARAM(r.right, r.bottom));
  }
  return CallNextHookEx(nullptr, code, wp, lp);
}

}  // namespace

extern "C" __declspec(dllexport) HHOOK paint_hook_install(DWORD thread) {
  return SetWindowsHookExA(WH_GETMESSAGE, on_message, module, thread);
}

BOOL WINAPI DllMain(HINSTANCE instance, DWORD reason, LPVOID) {
  if (reason == DLL_PROCESS_ATTACH) module = instance;
  return TRUE;
}
