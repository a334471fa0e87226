// SPDX-License-Identifier: MIT
#pragma once
// What the window tests share: a clock that runs fast instead of standing still (the worker's
// 200 ms pauses then cost 10 ms and never spin), dialogs the test answers, and the application.

#include <chrono>
#include <functional>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QGroupBox>
#include <QLineEdit>
#include <QTest>
#include <QWidget>

#include "app/application.h"
#include "app/dialogs.h"
#include "common/clock.h"

namespace usbpanel::testing {

class FastClock final : public Clock {
 public:
  static constexpr int kSpeedUp = 20;

  TimePoint now() const override { return origin_ + (std::chrono::steady_clock::now() - origin_) * kSpeedUp; }
  void sleepFor(std::chrono::milliseconds duration) override {
    std::this_thread::sleep_for(std::chrono::nanoseconds(duration) / kSpeedUp);
  }

 private:
  const TimePoint origin_ = std::chrono::steady_clock::now();
};

// Answers the file dialog with whatever `answer` gives and records the folders it was opened in and the
// message boxes.
class AnsweringDialogs final : public Dialogs {
 public:
  std::function<std::optional<std::string>()> answer = [] { return std::optional<std::string>(); };
  std::vector<QString> folders;
  std::vector<std::string> messages;
  std::vector<Notice> notices;

  std::optional<std::string> choosePictureFile(QWidget*, const QString& folder) override {
    folders.push_back(folder);
    return answer();
  }
  void messageBox(QWidget*, const std::string& text) override { messages.push_back(text); }
  void noticeBox(QWidget*, const Notice& notice) override { notices.push_back(notice); }
};

inline Application& application() { return *static_cast<Application*>(QCoreApplication::instance()); }

// The box every test runs with: a modal box would hang the run, so one nobody expected fails the test.
inline void failOnExceptionBox() {
  application().setExceptionBox([](const QString& message) {
    ADD_FAILURE() << "unexpected exception box: " << message.toStdString();
  });
}

// Records the exception boxes shown while it lives.
class ExceptionBoxes {
 public:
  ExceptionBoxes() {
    application().setExceptionBox([this](const QString& message) { messages.push_back(message.toStdString()); });
  }
  ~ExceptionBoxes() { failOnExceptionBox(); }
  ExceptionBoxes(const ExceptionBoxes&) = delete;
  ExceptionBoxes& operator=(const ExceptionBoxes&) = delete;

  std::vector<std::string> messages;
};

// The text a control shows: a group's title, a button's caption, an edit's text; nothing for others.
inline QString shownText(const QWidget* widget) {
  if (const auto* box = qobject_cast<const QGroupBox*>(widget)) return box->title();
  if (const auto* button = qobject_cast<const QAbstractButton*>(widget)) return button->text();
  if (const auto* edit = qobject_cast<const QLineEdit*>(widget)) return edit->text();
  return {};
}

// Processes events until `done` holds; false when it still does not after the bound.
inline bool waitUntil(const std::function<bool()>& done, int boundMs = 5000) {
  return QTest::qWaitFor(done, boundMs);
}

}  // namespace usbpanel::testing
