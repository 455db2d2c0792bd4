// RAII owners for Win32 handles, registry keys, find handles, modules, process handles, system-allocated blocks,
// COM pointers and COM initialisation.
#pragma once

#include <windows.h>
#include <objbase.h>
#include <ole2.h>
#include <winsvc.h>

#include <memory>
#include <utility>

namespace pym {

// One owner of a value that is released by Close unless it equals Invalid.
template <typename T, typename Traits>
class UniqueResource {
public:
    UniqueResource() noexcept = default;
    explicit UniqueResource(T value) noexcept : value_(value) {}
    UniqueResource(const UniqueResource&) = delete;
    UniqueResource& operator=(const UniqueResource&) = delete;
    UniqueResource(UniqueResource&& other) noexcept : value_(other.release()) {}
    UniqueResource& operator=(UniqueResource&& other) noexcept {
        if (this != &other) reset(other.release());
        return *this;
    }
    ~UniqueResource() { reset(); }

    T get() const noexcept { return value_; }
    explicit operator bool() const noexcept { return value_ != Traits::Invalid(); }
    T release() noexcept { return std::exchange(value_, Traits::Invalid()); }
    void reset(T value = Traits::Invalid()) noexcept {
        T old = std::exchange(value_, value);
        if (old != Traits::Invalid()) Traits::Close(old);
    }
    // Address for out-parameters; releases what is held first.
    T* put() noexcept {
        reset();
        return &value_;
    }

private:
    T value_ = Traits::Invalid();
};

struct HandleTraits {
    static HANDLE Invalid() noexcept { return nullptr; }
    static void Close(HANDLE h) noexcept { ::CloseHandle(h); }
};
struct FileHandleTraits {
    static HANDLE Invalid() noexcept { return INVALID_HANDLE_VALUE; }
    static void Close(HANDLE h) noexcept { ::CloseHandle(h); }
};
struct FindHandleTraits {
    static HANDLE Invalid() noexcept { return INVALID_HANDLE_VALUE; }
    static void Close(HANDLE h) noexcept { ::FindClose(h); }
};
struct RegKeyTraits {
    static HKEY Invalid() noexcept { return nullptr; }
    static void Close(HKEY k) noexcept { ::RegCloseKey(k); }
};
struct ModuleTraits {
    static HMODULE Invalid() noexcept { return nullptr; }
    static void Close(HMODULE m) noexcept { ::FreeLibrary(m); }
};
struct WindowTraits {
    static HWND Invalid() noexcept { return nullptr; }
    static void Close(HWND w) noexcept { ::DestroyWindow(w); }
};
struct GdiObjectTraits {
    static HGDIOBJ Invalid() noexcept { return nullptr; }
    static void Close(HGDIOBJ o) noexcept { ::DeleteObject(o); }
};
struct MemoryDcTraits {
    static HDC Invalid() noexcept { return nullptr; }
    static void Close(HDC dc) noexcept { ::DeleteDC(dc); }
};
struct ServiceHandleTraits {
    static SC_HANDLE Invalid() noexcept { return nullptr; }
    static void Close(SC_HANDLE s) noexcept { ::CloseServiceHandle(s); }
};

using UniqueHandle = UniqueResource<HANDLE, HandleTraits>;    // null means none
using UniqueFile = UniqueResource<HANDLE, FileHandleTraits>;  // INVALID_HANDLE_VALUE means none
using UniqueFindHandle = UniqueResource<HANDLE, FindHandleTraits>;
using UniqueHKey = UniqueResource<HKEY, RegKeyTraits>;
using UniqueModule = UniqueResource<HMODULE, ModuleTraits>;
using UniqueWindow = UniqueResource<HWND, WindowTraits>;                     // destroyed with DestroyWindow
using UniqueGdiObject = UniqueResource<HGDIOBJ, GdiObjectTraits>;            // bitmaps, fonts, pens, brushes, regions
using UniqueMemoryDc = UniqueResource<HDC, MemoryDcTraits>;                  // from CreateCompatibleDC
using UniqueServiceHandle = UniqueResource<SC_HANDLE, ServiceHandleTraits>;  // service manager or service

// Both handles CreateProcess returns, closed together.
class UniqueProcessInformation {
public:
    UniqueProcessInformation() noexcept = default;
    UniqueProcessInformation(const UniqueProcessInformation&) = delete;
    UniqueProcessInformation& operator=(const UniqueProcessInformation&) = delete;
    ~UniqueProcessInformation() { reset(); }

    HANDLE process() const noexcept { return info_.hProcess; }
    void reset() noexcept {
        if (info_.hThread) ::CloseHandle(info_.hThread);
        if (info_.hProcess) ::CloseHandle(info_.hProcess);
        info_ = PROCESS_INFORMATION{};
    }
    // Address for CreateProcess's last parameter; closes what is held first.
    PROCESS_INFORMATION* put() noexcept {
        reset();
        return &info_;
    }

private:
    PROCESS_INFORMATION info_{};
};

// Deleter for std::unique_ptr of blocks the shell and COM hand out (paths, item id lists).
struct CoTaskMemDeleter {
    void operator()(void* block) const noexcept { ::CoTaskMemFree(block); }
};

// Deleter for std::unique_ptr of LocalAlloc blocks the system hands out (argument lists, security descriptors).
struct LocalFreeDeleter {
    void operator()(void* block) const noexcept { ::LocalFree(block); }
};
template <typename T>
using UniqueLocalBlock = std::unique_ptr<T, LocalFreeDeleter>;

// One owner of a COM interface pointer, released once.
template <typename T>
class ComPtr {
public:
    ComPtr() noexcept = default;
    ComPtr(const ComPtr&) = delete;
    ComPtr& operator=(const ComPtr&) = delete;
    ~ComPtr() { reset(); }

    T* get() const noexcept { return ptr_; }
    T* operator->() const noexcept { return ptr_; }
    explicit operator bool() const noexcept { return ptr_ != nullptr; }
    void reset() noexcept {
        if (ptr_) std::exchange(ptr_, nullptr)->Release();
    }
    // Address for out-parameters (CoCreateInstance, QueryInterface); releases what is held first.
    void** put_void() noexcept {
        reset();
        return reinterpret_cast<void**>(&ptr_);
    }

private:
    T* ptr_ = nullptr;
};

// COM initialisation of the calling thread, undone by the owner when it succeeded. Ole initialises OLE as well
// (OleInitialize), which component registration servers and the clipboard expect.
class ComApartment {
public:
    enum Kind { Com, Ole };
    explicit ComApartment(Kind kind = Com) noexcept
        : kind_(kind), ok_(SUCCEEDED(kind == Ole ? ::OleInitialize(nullptr) : ::CoInitialize(nullptr))) {}
    ComApartment(const ComApartment&) = delete;
    ComApartment& operator=(const ComApartment&) = delete;
    ~ComApartment() { Uninitialize(); }
    void Uninitialize() noexcept {
        if (ok_) kind_ == Ole ? ::OleUninitialize() : ::CoUninitialize();
        ok_ = false;
    }

private:
    Kind kind_;
    bool ok_;
};

}  // namespace pym
