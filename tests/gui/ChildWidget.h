#pragma once
#include <QObject>
#include <gtest/gtest.h>
#include <memory>

namespace quelmix::test {

// A widget, action or menu of a pane or window, reached by the object name the window's code
// gives it; a test failure when there is none.
template <class T>
T* child(const QObject* parent, const char* name) {
  T* found = parent ? parent->findChild<T*>(name) : nullptr;
  if (!found) ADD_FAILURE() << "no child named " << name;
  return found;
}

template <class T, class Owner>
T* child(const std::unique_ptr<Owner>& parent, const char* name) {
  return child<T>(parent.get(), name);
}

}  // namespace quelmix::test
