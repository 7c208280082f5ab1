// SPDX-License-Identifier: GPL-3.0-or-later
#include "app/window_state.h"

#include "app/ini_text.h"
#include "base/small_file.h"
#include "settings/state_folder.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QGuiApplication>
#include <QHeaderView>
#include <QHelpEvent>
#include <QMainWindow>
#include <QScreen>
#include <QScrollBar>
#include <QSettings>
#include <QStyledItemDelegate>
#include <QToolTip>
#include <QTreeView>

#include "win/foreign_text.h"

namespace {

// The file holds one group, "main", with these two keys.
constexpr const char GROUP_LINE[] = "[main]\n";
constexpr const char GEOMETRY_NAME[] = "geometry";
constexpr const char COLUMNS_NAME[] = "columns";
constexpr const char GEOMETRY_KEY[] = "main/geometry";
constexpr const char COLUMNS_KEY[] = "main/columns";

// Texts as wide as the widest a column usually shows, in column order: Delete, From:, Size,
// Date, Subject. The date is the list's longest form.
constexpr const char *const COLUMN_SAMPLES[] = {"Delete", "Ann Example <ann@example.org>",
                                                "99999999", "28 Sep 2026 - 23:59:59",
                                                "A subject of a usual length"};

// Room around a cell's text: the style's margins on both sides, and a little more.
constexpr int CELL_PADDING = 24;

// The window's height at the first start.
constexpr int FIRST_START_HEIGHT = 360;

// Shows a cell's own tooltip where it has one (the Date column's Date field), else the cell's
// whole text when the cell cuts it; no tooltip otherwise. Both come from the message: shown as
// foreign text, never as markup.
class CutCellTips : public QStyledItemDelegate
{
  public:
    using QStyledItemDelegate::QStyledItemDelegate;

    bool helpEvent(QHelpEvent *event, QAbstractItemView *view, const QStyleOptionViewItem &option,
                   const QModelIndex &index) override
    {
        if (event == nullptr || event->type() != QEvent::ToolTip)
            return QStyledItemDelegate::helpEvent(event, view, option, index);
        const QString own = index.data(Qt::ToolTipRole).toString();
        if (!own.isEmpty()) {
            QToolTip::showText(event->globalPos(), ForeignToolTip(own), view, option.rect);
        } else if (IsCut(option, index)) {
            QToolTip::showText(event->globalPos(),
                               ForeignToolTip(index.data(Qt::DisplayRole).toString()), view,
                               option.rect);
        } else {
            QToolTip::hideText();
        }
        return true;
    }

    bool IsCut(const QStyleOptionViewItem &option, const QModelIndex &index) const
    {
        QStyleOptionViewItem whole = option;
        initStyleOption(&whole, index);
        return !whole.text.isEmpty() && sizeHint(whole, index).width() > option.rect.width();
    }
};

void HideHorizontalBarWhileEmpty(QTreeView *list)
{
    const bool empty = list->model() == nullptr || list->model()->rowCount() == 0;
    list->setHorizontalScrollBarPolicy(empty ? Qt::ScrollBarAlwaysOff : Qt::ScrollBarAsNeeded);
}

} // namespace

QString WindowStatePath()
{
    const std::string folder = StateFolderPath();
    if (folder.empty())
        return QString();
    return QString::fromStdString(folder) + QStringLiteral("/window-state.ini");
}

void ApplyFirstStartLayout(QMainWindow *window, QTreeView *list)
{
    QHeaderView *header = list->header();
    const QFontMetrics metrics(list->font());
    int columns_width = 0;
    for (int column = 0; column < int(std::size(COLUMN_SAMPLES)); column++) {
        const QString title = list->model()->headerData(column, Qt::Horizontal).toString();
        const int width =
            qMax(metrics.horizontalAdvance(QString::fromLatin1(COLUMN_SAMPLES[column])),
                 header->fontMetrics().horizontalAdvance(title)) +
            CELL_PADDING;
        header->resizeSection(column, width);
        columns_width += width;
    }
    // The list's frame and a vertical scroll bar, besides the columns.
    const int extra = 2 * list->frameWidth() +
                      list->style()->pixelMetric(QStyle::PM_ScrollBarExtent, nullptr, list) + 4;
    QSize size(columns_width + extra, FIRST_START_HEIGHT);
    if (QScreen *screen = QGuiApplication::primaryScreen()) {
        const QRect area = screen->availableGeometry();
        size = size.boundedTo(area.size());
        window->resize(size);
        window->move(area.center() - QPoint(size.width() / 2, size.height() / 2));
    } else {
        window->resize(size);
    }
}

bool RestoreWindowState(const QString &path, QMainWindow *window, QTreeView *list)
{
    if (path.isEmpty() || !QFileInfo::exists(path))
        return false;
    QSettings state(path, QSettings::IniFormat);
    const QByteArray geometry = state.value(QLatin1String(GEOMETRY_KEY)).toByteArray();
    const QByteArray columns = state.value(QLatin1String(COLUMNS_KEY)).toByteArray();
    if (geometry.isEmpty() || columns.isEmpty())
        return false;
    QHeaderView *header = list->header();
    const QByteArray before = header->saveState();
    if (!header->restoreState(columns) || header->count() != list->model()->columnCount()) {
        header->restoreState(before);
        return false;
    }
    return window->restoreGeometry(geometry);
}

bool SaveWindowState(const QString &path, const QMainWindow *window, const QTreeView *list)
{
    if (path.isEmpty())
        return false;
    if (!MakeStateFolder(QFileInfo(path).absolutePath().toStdString()))
        return false;
    // Not through QSettings: it writes through a link planted at the file's name.
    const QByteArray text = QByteArray(GROUP_LINE) +
                            IniByteArrayLine(COLUMNS_NAME, list->header()->saveState()) +
                            IniByteArrayLine(GEOMETRY_NAME, window->saveGeometry());
    return small_file_replace(QFile::encodeName(path).constData(), text.constData(),
                              size_t(text.size())) == 1;
}

void SetUpListLooks(QTreeView *list)
{
    list->setItemDelegate(new CutCellTips(list));
    QAbstractItemModel *model = list->model();
    // The model may reset once more while the list is destroyed, after its QTreeView part is
    // gone: then the cast fails and nothing is called on it.
    QObject *object = list;
    auto update = [object] {
        if (auto *tree = qobject_cast<QTreeView *>(object))
            HideHorizontalBarWhileEmpty(tree);
    };
    QObject::connect(model, &QAbstractItemModel::rowsInserted, list, update);
    QObject::connect(model, &QAbstractItemModel::rowsRemoved, list, update);
    QObject::connect(model, &QAbstractItemModel::modelReset, list, update);
    HideHorizontalBarWhileEmpty(list);
}

void TearDownListLooks(QTreeView *list)
{
    QObject::disconnect(list->model(), nullptr, list, nullptr);
}

QString CutCellText(const QTreeView *list, int row, int column)
{
    auto *tips = dynamic_cast<CutCellTips *>(list->itemDelegate());
    const QModelIndex index = list->model()->index(row, column);
    if (tips == nullptr || !index.isValid())
        return QString();
    QStyleOptionViewItem option;
    option.initFrom(list);
    option.rect = list->visualRect(index);
    option.font = list->font();
    return tips->IsCut(option, index) ? index.data().toString() : QString();
}
