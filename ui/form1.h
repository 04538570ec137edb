// SPDX-FileCopyrightText: 2026 The Tessivar developers
// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QByteArray>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QStringList>
#include <QWidget>
#include <functional>
#include <memory>

#include "analysis/compute_run.h"
#include "analysis/run_error.h"
#include "ui/file_lists.h"

namespace tessivar::ui {

// The program's one window. It owns the working tables for its whole life and
// hosts the compute run through its controls. Sizes are in pixels at 96 dpi
// (a twip is 1/15 pixel there).
class Form1 : public QWidget, public ComputeHost {
  Q_OBJECT
 public:
  // Without a parent the form is the window itself; with one it is that
  // window's client area (the main window puts its menu bar above it).
  explicit Form1(QWidget* parent = nullptr);

  // The analysis the runs use, for hosts around the form that show or keep
  // what a run computed.
  PhaseBinAnalysis& analysis() { return analysis_; }

  // Presents a run-time error; a message box unless a test puts its own in.
  using ErrorReporter = std::function<void(const RunError&)>;
  void setErrorReporter(ErrorReporter reporter) { reportError_ = std::move(reporter); }

  // Presents an error of the classic capacities, in place of the reporter:
  // for a host that offers to lift them. Unset: the reporter's, as any other.
  using CapacityReporter = std::function<void(const RunError&)>;
  void setCapacityReporter(CapacityReporter reporter) { reportCapacity_ = std::move(reporter); }

  // Presents a notice that needs no answer (the folder shown has gone); a
  // box beside the window unless a test puts its own in.
  using NoticeReporter = std::function<void(const QString&)>;
  void setNoticeReporter(NoticeReporter reporter) { reportNotice_ = std::move(reporter); }

  // The window's pointer setting: 0 normal, 11 busy.
  int mousePointer() const { return static_cast<int>(pointer_); }

  // ComputeHost
  std::string file_name_text() const override;
  std::string range_text() const override;
  void set_echo_text(std::string_view text) override;
  std::string listing_text() const override;
  void set_listing_text(std::string_view text) override;
  void set_pointer(Pointer pointer) override;
  // Regular files only, opened without blocking: the window never waits on a file.
  std::unique_ptr<ObservationSource> open_observations() override;

  QLabel* Label1;
  QLineEdit* Text1;
  DriveList* Drive1;
  DirList* Dir1;
  FileList* File1;
  QPlainTextEdit* Text2;
  QPlainTextEdit* Text3;
  QPushButton* Command1;
  QPushButton* Command2;
  QLabel* Label2;
  QLineEdit* Text4;

  // Event procedures.
  void Command1_Click();
  void Command2_Click();
  void Drive1_Change();
  void Dir1_Change();
  void File1_Click();
  void Text1_Change();
  void Form_Load();

  void file_name_set();

 signals:
  // After every OK: true when the run ended normally, false when it failed
  // (raised before the error is presented, with the panes already emptied).
  void runEnded(bool ok);

 private:
  void picker_sync();
  void run_failed(const RunError& error);

  PhaseBinAnalysis analysis_{*this};
  ErrorReporter reportError_;
  CapacityReporter reportCapacity_;
  NoticeReporter reportNotice_;
  QMessageBox* notice_ = nullptr;  // one box for every notice, reused
  QString shownName_;              // the file-name box as file_name_set wrote it
  QByteArray rawName_;             // the same name as the system spells it
  Pointer pointer_ = Pointer::normal;
  bool echoSet_ = false;  // this run has set the echo pane
  bool running_ = false;  // inside Command1_Click's compute run
  bool listingPending_ = false;
  std::string pendingListing_;  // the listing while a run builds it
};

}  // namespace tessivar::ui
