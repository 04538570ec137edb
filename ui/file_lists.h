// SPDX-FileCopyrightText: 2026 The Tessivar developers
// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QByteArray>
#include <QComboBox>
#include <QFileSystemWatcher>
#include <QListWidget>
#include <QString>
#include <QStringList>
#include <QTimer>

namespace tessivar::ui {

// The three lists of the file picker. Each raises its change signal inside the
// assignment and only when the value really changes, so the window's
// synchronisation can nest and always ends.
//
// Paths are kept as the system spells them (raw bytes): a name that is not
// valid UTF-8 is shown with replacement characters but still opens the file
// it names. path() and fileName() are the shown spellings.

// The file-system roots: "/" on Linux, the drive letters where there are any.
class DriveList : public QComboBox {
  Q_OBJECT
 public:
  explicit DriveList(QWidget* parent = nullptr);

  QString drive() const;                // the current root, native spelling
  void setDrive(const QString& drive);  // no-op when already current
  // Replaces the roots and makes current the current one, raising nothing.
  void setDrives(const QStringList& drives, const QString& current);
  static QString driveOf(const QString& path);  // the root a path lies on

 signals:
  void changed();
};

// The current directory's ancestors and subdirectories; double-click or Enter
// opens one. Lists as subdirectories only what is a directory once links are
// followed. It follows the directory shown on disk: a change there refreshes
// the list in place, and a directory that no longer exists gives way to its
// nearest ancestor that does.
class DirList : public QListWidget {
  Q_OBJECT
 public:
  explicit DirList(QWidget* parent = nullptr);

  QString path() const;  // native spelling, absolute
  QByteArray rawPath() const { return raw_; }
  void setPath(const QString& path);        // no-op when already shown
  void setRawPath(const QByteArray& path);  // the same, from the system's bytes
  // Keeps the path when it lies on drive, else goes to the drive's root.
  void setPathToDrive(const QString& drive);
  // Reads the directory again, keeping the row the user is on.
  void refresh();

  // What the list said when it started in a directory that no longer
  // exists (empty when it did not).
  QString startNotice() const { return startNotice_; }

  static constexpr int PathRole = Qt::UserRole + 1;  // the row's raw path (QByteArray)

  // The directory where the process started, or its nearest existing ancestor.
  static QByteArray startDirectory();

 signals:
  void changed();
  // The directory shown changed on disk and the list was refreshed in place.
  void contentsChanged();
  // The directory asked for no longer exists; the list shows an ancestor.
  void fellBack(const QString& message);

 protected:
  void keyPressEvent(QKeyEvent* event) override;

 private:
  void fill(const QByteArray& keepRow);
  void watch();
  QByteArray raw_;
  QString startNotice_;
  QFileSystemWatcher watcher_;
  QTimer settle_;  // one refresh for a burst of changes
};

// Every regular file of its path, links followed (hidden ones hidden), sorted,
// none selected at first.
class FileList : public QListWidget {
  Q_OBJECT
 public:
  explicit FileList(QWidget* parent = nullptr);

  QString path() const;
  QByteArray rawPath() const { return raw_; }
  void setPath(const QString& path);  // same path: keeps the list and its selection
  void setRawPath(const QByteArray& path);
  QString fileName() const;        // the selected file, or empty
  QByteArray rawFileName() const;  // the same, as the system spells it
  // Reads the directory again, keeping the selection while the file is there.
  void refresh();

  static constexpr int NameRole = Qt::UserRole + 1;  // the row's raw name (QByteArray)

 signals:
  void clicked();  // a click on a file, or a keyboard move to another one

 protected:
  void keyPressEvent(QKeyEvent* event) override;
  void mousePressEvent(QMouseEvent* event) override;

 private:
  void fill();
  QByteArray raw_;
};

}  // namespace tessivar::ui
