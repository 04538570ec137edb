// SPDX-FileCopyrightText: 2026 The Tessivar developers
// SPDX-License-Identifier: GPL-3.0-or-later
#include "ui/file_lists.h"

#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QScrollBar>
#include <QSignalBlocker>
#include <QStyle>
#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "analysis/text/name_text.h"

namespace tessivar::ui {
namespace {

// Drive letters compare without case; Unix paths with it.
constexpr Qt::CaseSensitivity path_case =
#ifdef Q_OS_WIN
    Qt::CaseInsensitive;
#else
    Qt::CaseSensitive;
#endif

QString native(const QString& path) {
  return QDir::toNativeSeparators(QDir::cleanPath(QDir(path).absolutePath()));
}

bool lies_on(const QString& path, const QString& root) {
  if (root.isEmpty()) return false;
  const QString prefix = root.endsWith(QDir::separator()) ? root : root + QDir::separator();
  return path.compare(root, path_case) == 0 || path.startsWith(prefix, path_case);
}

// The shown spelling of a raw path or name: bytes that are not UTF-8 become
// replacement characters.
QString shown(const QByteArray& raw) { return QDir::toNativeSeparators(QFile::decodeName(raw)); }

// The process's directory; when it was deleted the system cannot say where
// that was, and the shell's record of it is the best guess left.
QByteArray working_directory() {
  std::string buffer(4096, '\0');
  while (::getcwd(buffer.data(), buffer.size()) == nullptr) {
    if (errno != ERANGE) {
      const char* pwd = std::getenv("PWD");
      return pwd != nullptr && pwd[0] == '/' ? QByteArray(pwd) : QByteArray("/");
    }
    buffer.resize(buffer.size() * 2);
  }
  return QByteArray(buffer.c_str());
}

// Absolute, with "." and ".." resolved by name and no trailing separator.
QByteArray clean(const QByteArray& path) {
  std::string p = path.toStdString();
  if (p.empty() || p.front() != '/') p = working_directory().toStdString() + "/" + p;
  std::string s = std::filesystem::path(p).lexically_normal().native();
  while (s.size() > 1 && s.back() == '/') s.pop_back();
  return QByteArray::fromStdString(s);
}

QByteArray parent_of(const QByteArray& path) {
  const qsizetype slash = path.lastIndexOf('/');
  return slash <= 0 ? QByteArray("/") : path.left(slash);
}

QByteArray joined(const QByteArray& dir, const QByteArray& name) {
  return dir.endsWith('/') ? dir + name : dir + '/' + name;
}

bool is_directory(const QByteArray& path) {
  struct stat st {};
  return ::stat(path.constData(), &st) == 0 && S_ISDIR(st.st_mode);
}

QByteArray nearest_existing(QByteArray path) {
  while (path != "/" && !is_directory(path)) path = parent_of(path);
  return path;
}

struct Entry {
  QByteArray raw;
  QString shown;
};

// The entries of dir of one kind (S_IFDIR or S_IFREG) once links are
// followed; hidden ones left out; by name, case aside. stat never waits on
// a FIFO or a device, as opening one may.
std::vector<Entry> entries(const QByteArray& dir, mode_t kind) {
  std::vector<Entry> found;
  DIR* d = ::opendir(dir.constData());
  if (d == nullptr) return found;
  while (const dirent* e = ::readdir(d)) {
    if (e->d_name[0] == '.') continue;
    struct stat st {};
    if (::fstatat(::dirfd(d), e->d_name, &st, 0) != 0 || (st.st_mode & S_IFMT) != kind) continue;
    const QByteArray raw(e->d_name);
    found.push_back({raw, QFile::decodeName(raw)});
  }
  ::closedir(d);
  std::sort(found.begin(), found.end(), [](const Entry& a, const Entry& b) {
    const int c = a.shown.compare(b.shown, Qt::CaseInsensitive);
    return c != 0 ? c < 0 : a.raw < b.raw;
  });
  return found;
}

}  // namespace

DriveList::DriveList(QWidget* parent) : QComboBox(parent) {
  QStringList drives;
  for (const QFileInfo& root : QDir::drives()) drives << native(root.absoluteFilePath());
  setDrives(drives, driveOf(shown(DirList::startDirectory())));
  connect(this, &QComboBox::currentIndexChanged, this, &DriveList::changed);
}

QString DriveList::drive() const { return currentText(); }

void DriveList::setDrive(const QString& drive) {
  const int index = findText(drive, Qt::MatchFixedString | Qt::MatchCaseSensitive);
  if (index >= 0 && index != currentIndex()) setCurrentIndex(index);  // raises changed()
}

void DriveList::setDrives(const QStringList& drives, const QString& current) {
  const QSignalBlocker quiet(this);
  clear();
  addItems(drives);
  setCurrentIndex(static_cast<int>(drives.indexOf(current)));
}

QString DriveList::driveOf(const QString& path) {
  const QString full = native(path);
  QString best;
  for (const QFileInfo& root : QDir::drives()) {
    const QString r = native(root.absoluteFilePath());
    if (lies_on(full, r) && r.size() > best.size()) best = r;
  }
  return best;
}

QByteArray DirList::startDirectory() { return nearest_existing(clean(working_directory())); }

DirList::DirList(QWidget* parent) : QListWidget(parent) {
  setSelectionMode(QAbstractItemView::SingleSelection);
  const QByteArray wanted = clean(working_directory());
  raw_ = nearest_existing(wanted);
  if (raw_ != wanted) {
    startNotice_ = tr("The folder %1 no longer exists; the lists show %2, the nearest folder "
                      "that does.")
                       .arg(QString::fromStdString(quoted_name(wanted.toStdString())),
                            QString::fromStdString(quoted_name(raw_.toStdString())));
  }
  fill(QByteArray());
  watch();
  settle_.setSingleShot(true);
  settle_.setInterval(50);
  connect(&settle_, &QTimer::timeout, this, &DirList::refresh);
  connect(&watcher_, &QFileSystemWatcher::directoryChanged, this, [this] {
    if (!settle_.isActive()) settle_.start();  // a steady stream of changes still refreshes
  });
  connect(this, &QListWidget::itemDoubleClicked, this,
          [this](QListWidgetItem* item) { setRawPath(item->data(PathRole).toByteArray()); });
}

QString DirList::path() const { return shown(raw_); }

void DirList::setPath(const QString& path) {
  setRawPath(QFile::encodeName(QDir::fromNativeSeparators(path)));
}

void DirList::setRawPath(const QByteArray& path) {
  const QByteArray wanted = clean(path);
  const QByteArray full = nearest_existing(wanted);
  if (full != wanted) {
    emit fellBack(tr("The folder %1 no longer exists; the lists show %2, the nearest folder "
                     "that does.")
                      .arg(QString::fromStdString(quoted_name(wanted.toStdString())),
                           QString::fromStdString(quoted_name(full.toStdString()))));
  }
  if (full == raw_) {
    if (full != wanted) refresh();  // rows of the vanished directory may still show
    return;
  }
  raw_ = full;
  fill(QByteArray());
  watch();
  emit changed();
}

void DirList::setPathToDrive(const QString& drive) {
  if (lies_on(path(), drive)) return;
  setPath(drive);
}

void DirList::refresh() {
  if (!is_directory(raw_)) {
    setRawPath(raw_);  // falls back, and says so
    return;
  }
  QListWidgetItem* row = currentItem();
  const int scrolled = verticalScrollBar()->value();
  fill(row != nullptr ? row->data(PathRole).toByteArray() : QByteArray());
  verticalScrollBar()->setValue(scrolled);
  watch();
  emit contentsChanged();
}

void DirList::keyPressEvent(QKeyEvent* event) {
  if ((event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) &&
      currentItem() != nullptr) {
    setRawPath(currentItem()->data(PathRole).toByteArray());
    return;
  }
  QListWidget::keyPressEvent(event);
}

// Ancestors from the root down, each one level further in, then the
// subdirectories. The ancestors come from the path's own names, so every one
// shows and can be walked to, whatever has happened to the disk.
void DirList::fill(const QByteArray& keepRow) {
  const QSignalBlocker quiet(this);
  clear();
  const QIcon open = style()->standardIcon(QStyle::SP_DirOpenIcon);
  const QIcon closed = style()->standardIcon(QStyle::SP_DirClosedIcon);

  QList<QByteArray> chain;
  for (QByteArray d = raw_;; d = parent_of(d)) {
    chain.prepend(d);
    if (d == "/") break;
  }
  int level = 0;
  QListWidgetItem* current = nullptr;
  QListWidgetItem* kept = nullptr;
  for (const QByteArray& dir : chain) {
    const QString name =
        dir == "/" ? shown(dir) : QFile::decodeName(dir.mid(dir.lastIndexOf('/') + 1));
    auto* item = new QListWidgetItem(open, QString(level * 2, ' ') + name, this);
    item->setData(PathRole, dir);
    if (dir == keepRow) kept = item;
    current = item;
    ++level;
  }
  for (const Entry& sub : entries(raw_, S_IFDIR)) {
    auto* item = new QListWidgetItem(closed, QString(level * 2, ' ') + sub.shown, this);
    const QByteArray path = joined(raw_, sub.raw);
    item->setData(PathRole, path);
    if (path == keepRow) kept = item;
  }
  setCurrentItem(kept != nullptr ? kept : current);
}

// Follows the directory shown. The watcher takes names as text, so a path
// that is not valid UTF-8 is followed through its deepest ancestor that is:
// the directory's own removal still shows there.
void DirList::watch() {
  if (!watcher_.directories().isEmpty()) watcher_.removePaths(watcher_.directories());
  QByteArray followed = raw_;
  while (followed != "/" && QFile::encodeName(QFile::decodeName(followed)) != followed) {
    followed = parent_of(followed);
  }
  watcher_.addPath(QFile::decodeName(followed));
}

FileList::FileList(QWidget* parent) : QListWidget(parent) {
  setSelectionMode(QAbstractItemView::SingleSelection);
  setRawPath(DirList::startDirectory());
  connect(this, &QListWidget::itemClicked, this, &FileList::clicked);
}

QString FileList::path() const { return shown(raw_); }

void FileList::setPath(const QString& path) {
  setRawPath(QFile::encodeName(QDir::fromNativeSeparators(path)));
}

void FileList::setRawPath(const QByteArray& path) {
  const QByteArray full = clean(path);
  if (full == raw_) return;
  raw_ = full;
  fill();
  setCurrentRow(-1);
}

void FileList::fill() {
  const QSignalBlocker quiet(this);
  clear();
  for (const Entry& file : entries(raw_, S_IFREG)) {
    auto* item = new QListWidgetItem(file.shown, this);
    item->setData(NameRole, file.raw);
  }
}

void FileList::refresh() {
  const QByteArray selected = rawFileName();
  const QListWidgetItem* row = currentItem();
  const QByteArray current = row != nullptr ? row->data(NameRole).toByteArray() : QByteArray();
  const int scrolled = verticalScrollBar()->value();
  fill();
  const QSignalBlocker quiet(this);
  setCurrentRow(-1);
  for (int i = 0; i < count(); ++i) {
    const QByteArray name = item(i)->data(NameRole).toByteArray();
    if (!current.isEmpty() && name == current) {
      setCurrentRow(i, selected == current ? QItemSelectionModel::ClearAndSelect
                                           : QItemSelectionModel::NoUpdate);
    }
    if (!selected.isEmpty() && name == selected) item(i)->setSelected(true);
  }
  verticalScrollBar()->setValue(scrolled);
}

QString FileList::fileName() const {
  const QList<QListWidgetItem*> selected = selectedItems();
  return selected.isEmpty() ? QString() : selected.front()->text();
}

QByteArray FileList::rawFileName() const {
  const QList<QListWidgetItem*> selected = selectedItems();
  return selected.isEmpty() ? QByteArray() : selected.front()->data(NameRole).toByteArray();
}

void FileList::mousePressEvent(QMouseEvent* event) {
  // A click below the last file keeps the file picked, as the file-name box does.
  if (itemAt(event->position().toPoint()) == nullptr) {
    event->accept();
    return;
  }
  QListWidget::mousePressEvent(event);
}

void FileList::keyPressEvent(QKeyEvent* event) {
  const int before = currentRow();
  const QString selectedBefore = fileName();
  QListWidget::keyPressEvent(event);
  if (currentRow() != before || fileName() != selectedBefore) emit clicked();
}

}  // namespace tessivar::ui
