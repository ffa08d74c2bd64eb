#pragma once
// The little COM that WebView2 asks of its host, written for MinGW (which has
// no WRL): an owning interface pointer, completion and event handlers made from
// functions, and the strings WebView2 hands out.

#include <windows.h>

#include <WebView2.h>

#include <atomic>
#include <functional>
#include <string>
#include <type_traits>
#include <utility>

#include "webview2_uuids.hpp"  // generated from the SDK's header by the build

namespace pellora_sync::shell::com {

template <typename T>
class Ptr {
 public:
  Ptr() = default;
  Ptr(const Ptr& other) : raw_(other.raw_) {
    if (raw_) raw_->AddRef();
  }
  Ptr(Ptr&& other) noexcept : raw_(std::exchange(other.raw_, nullptr)) {}
  Ptr& operator=(Ptr other) noexcept {
    std::swap(raw_, other.raw_);
    return *this;
  }
  ~Ptr() {
    if (raw_) raw_->Release();
  }
  // Takes a reference the caller already holds (a new object, an out parameter).
  static Ptr adopt(T* raw) {
    Ptr p;
    p.raw_ = raw;
    return p;
  }
  // Shares a borrowed pointer (an argument of a callback).
  static Ptr share(T* raw) {
    if (raw) raw->AddRef();
    return adopt(raw);
  }
  T* get() const { return raw_; }
  T* operator->() const { return raw_; }
  explicit operator bool() const { return raw_ != nullptr; }
  // For out parameters: releases what is held first.
  T** put() {
    *this = Ptr();
    return &raw_;
  }
  template <typename U>
  Ptr<U> query() const {
    Ptr<U> other;
    if (raw_) raw_->QueryInterface(__uuidof(U), reinterpret_cast<void**>(other.put()));
    return other;
  }

 private:
  T* raw_ = nullptr;
};

// A handler interface (one Invoke method) carried out by a function.
template <typename Interface, typename... Args>
class Handler final : public Interface {
 public:
  explicit Handler(std::function<HRESULT(Args...)> invoke) : invoke_(std::move(invoke)) {}
  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID iid, void** out) override {
    if (iid == __uuidof(IUnknown) || iid == __uuidof(Interface)) {
      *out = static_cast<Interface*>(this);
      AddRef();
      return S_OK;
    }
    *out = nullptr;
    return E_NOINTERFACE;
  }
  ULONG STDMETHODCALLTYPE AddRef() override { return ++references_; }
  ULONG STDMETHODCALLTYPE Release() override {
    const ULONG left = --references_;
    if (left == 0) delete this;
    return left;
  }
  HRESULT STDMETHODCALLTYPE Invoke(Args... args) override { return invoke_(args...); }

 private:
  std::atomic<ULONG> references_{1};
  std::function<HRESULT(Args...)> invoke_;
};

// A new handler, owned by the returned pointer; WebView2 takes its own reference.
template <typename Interface, typename... Args>
Ptr<Interface> handler(std::type_identity_t<std::function<HRESULT(Args...)>> invoke) {
  return Ptr<Interface>::adopt(new Handler<Interface, Args...>(std::move(invoke)));
}

// A string WebView2 allocated for the caller, freed here.
class TaskString {
 public:
  TaskString() = default;
  TaskString(const TaskString&) = delete;
  TaskString& operator=(const TaskString&) = delete;
  ~TaskString() { CoTaskMemFree(raw_); }
  LPWSTR* put() { return &raw_; }
  std::u16string text() const {
    return raw_ ? std::u16string(reinterpret_cast<const char16_t*>(raw_)) : std::u16string();
  }

 private:
  LPWSTR raw_ = nullptr;
};

inline const wchar_t* wide(const std::u16string& text) { return reinterpret_cast<const wchar_t*>(text.c_str()); }

}  // namespace pellora_sync::shell::com
