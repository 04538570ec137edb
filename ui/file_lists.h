#pragma once

#include <QComboBox>
#include <QListWidget>
#include <QString>
#include <QStringList>

namespace tessivar::ui {

// The three lists of the file picker. Each raises its change signal inside the
// assignment and only when the value really changes, so the window's
// synchronisation can nest and always ends.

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
// opens one. An unreadable or vanished directory simply shows no subdirectories.
class DirList : public QListWidget {
  Q_OBJECT
 public:
  explicit DirList(QWidget* parent = nullptr);

  QString path() const { return path_; }  // native spelling, absolute
  void setPath(const QString& path);      // no-op when already shown
  // Keeps the path when it lies on drive, else goes to the drive's root.
  void setPathToDrive(const QString& drive);

  static constexpr int PathRole = Qt::UserRole + 1;

 signals:
  void changed();

 protected:
  void keyPressEvent(QKeyEvent* event) override;

 private:
  void fill();
  QString path_;
};

// Every file of its path (hidden ones hidden), sorted, none selected at first.
class FileList : public QListWidget {
  Q_OBJECT
 public:
  explicit FileList(QWidget* parent = nullptr);

  QString path() const { return path_; }
  void setPath(const QString& path);  // same path: keeps the list and its selection
  QString fileName() const;           // the selected file, or empty

 signals:
  void clicked();  // a click on a file, or a keyboard move to another one

 protected:
  void keyPressEvent(QKeyEvent* event) override;
  void mousePressEvent(QMouseEvent* event) override;

 private:
  QString path_;
};

}  // namespace tessivar::ui
