#include "ui/file_lists.h"

#include <QApplication>
#include <QDir>
#include <QFileInfo>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QSignalBlocker>
#include <QStyle>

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

}  // namespace

DriveList::DriveList(QWidget* parent) : QComboBox(parent) {
  QStringList drives;
  for (const QFileInfo& root : QDir::drives()) drives << native(root.absoluteFilePath());
  setDrives(drives, driveOf(QDir::currentPath()));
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

DirList::DirList(QWidget* parent) : QListWidget(parent) {
  setSelectionMode(QAbstractItemView::SingleSelection);
  path_ = native(QDir::currentPath());
  fill();
  connect(this, &QListWidget::itemDoubleClicked, this,
          [this](QListWidgetItem* item) { setPath(item->data(PathRole).toString()); });
}

void DirList::setPath(const QString& path) {
  const QString full = native(path);
  if (full == path_) return;
  path_ = full;
  fill();
  emit changed();
}

void DirList::setPathToDrive(const QString& drive) {
  if (lies_on(path_, drive)) return;
  setPath(drive);
}

void DirList::keyPressEvent(QKeyEvent* event) {
  if ((event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) &&
      currentItem() != nullptr) {
    setPath(currentItem()->data(PathRole).toString());
    return;
  }
  QListWidget::keyPressEvent(event);
}

void DirList::fill() {
  const QSignalBlocker quiet(this);
  clear();
  const QIcon open = style()->standardIcon(QStyle::SP_DirOpenIcon);
  const QIcon closed = style()->standardIcon(QStyle::SP_DirClosedIcon);

  // Ancestors from the root down, each one level further in.
  QStringList chain;
  for (QDir d(QDir::fromNativeSeparators(path_));;) {
    chain.prepend(d.absolutePath());
    if (d.isRoot() || !d.cdUp()) break;
  }
  int level = 0;
  QListWidgetItem* current = nullptr;
  for (const QString& dir : chain) {
    const QString name = QDir(dir).isRoot() ? native(dir) : QFileInfo(dir).fileName();
    auto* item = new QListWidgetItem(open, QString(level * 2, ' ') + name, this);
    item->setData(PathRole, native(dir));
    current = item;
    ++level;
  }
  const QDir here(QDir::fromNativeSeparators(path_));
  for (const QString& sub :
       here.entryList(QDir::Dirs | QDir::NoDotAndDotDot, QDir::Name | QDir::IgnoreCase)) {
    auto* item = new QListWidgetItem(closed, QString(level * 2, ' ') + sub, this);
    item->setData(PathRole, native(here.filePath(sub)));
  }
  setCurrentItem(current);
}

FileList::FileList(QWidget* parent) : QListWidget(parent) {
  setSelectionMode(QAbstractItemView::SingleSelection);
  setPath(QDir::currentPath());
  connect(this, &QListWidget::itemClicked, this, &FileList::clicked);
}

void FileList::setPath(const QString& path) {
  const QString full = native(path);
  if (full == path_) return;
  path_ = full;
  const QSignalBlocker quiet(this);
  clear();
  addItems(QDir(QDir::fromNativeSeparators(path_))
               .entryList(QDir::Files, QDir::Name | QDir::IgnoreCase));
  setCurrentRow(-1);
}

QString FileList::fileName() const {
  const QList<QListWidgetItem*> selected = selectedItems();
  return selected.isEmpty() ? QString() : selected.front()->text();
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
