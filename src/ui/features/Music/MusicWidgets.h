#pragma once

#include <QColor>
#include <QFont>
#include <QLayoutItem>
#include <QPointer>
#include <QString>
#include <QVBoxLayout>
#include <QWidget>

#include <functional>
#include <memory>
#include <utility>
#include <vector>

class QGroupBox;
class QHBoxLayout;
class QMessageBox;
class QPushButton;
class QToolButton;

class QPainter;
class QRect;
class QStyleOptionViewItem;

namespace zd {
class ModelContext;
class Record;
}

namespace zd::ui {

class SymbolTile;

// Small pieces the beat screens share.
namespace MusicWidgets {

// A flat button showing a system symbol; the symbol stays readable as the property "symbolName".
QToolButton* symbolButton(const QString& symbol, const QColor& color, int pixelSize, QWidget* parent);
void setSymbol(QToolButton* button, const QString& symbol, const QColor& color, int pixelSize);

// The 52-point "waveform" tile of beat and trackout rows, in the accent colour.
SymbolTile* waveformTile(QWidget* parent);

// A picked file's name without its last extension: "Night Drive.wav" gives "Night Drive"; a name
// whose only dot leads it keeps it.
QString nameWithoutExtension(const QString& path);
// The file chooser's filter of every audio type the library takes.
QStringList audioFilters();
// A column whose width comes from a two-pane split, never from what it shows.
void takeHalf(QWidget* column);

// The bar above a section: its title in bold, then room for the section's own controls, which the
// caller adds to the returned row.
QHBoxLayout* navigationBar(QWidget* bar, const QString& title);
// A toolbar button with a system symbol.
QPushButton* toolbarButton(const QString& symbol, const QString& text, const char* name, QWidget* parent);

// A thin separating line, horizontal or vertical.
QWidget* hairline(Qt::Orientation orientation, QWidget* parent);

// A titled group of the detail screens.
QGroupBox* group(const QString& title, QWidget* parent);

// The question before a record is deleted: a warning with the title, the message, a destructive
// button and "Отмена" (the default). Deletes itself when it closes; not yet open.
struct Confirmation {
    QMessageBox* box;
    QPushButton* confirm;
};
Confirmation deleteConfirmation(QWidget* parent, const QString& title, const QString& message, const QString& confirm);
// Opens `question` in place of the one still open (`open`, a member of `receiver`, holds it):
// `confirmed` runs for its destructive button, then `closed` however it closes. The question it
// replaces closes without running its `closed`.
void ask(QPointer<QMessageBox>& open, const Confirmation& question, QObject* receiver, std::function<void()> confirmed,
         std::function<void()> closed);
// Deletes a record, then saves. A failed save is not this screen's to report: the store's own
// saving tries again and reports what keeps failing.
void deleteRecord(ModelContext& context, const std::shared_ptr<Record>& record);

// The plate of a list row under the pointer (faint) or selected (the accent at 16 %), with the
// opaque colour the row's texts and badges then lie on.
QColor paintRowPlate(QPainter& painter, const QStyleOptionViewItem& option, double radius);
// The 52 by 52 tile of a beat's or a stem's row: the waveform symbol on the accent at 12 %.
void paintWaveformTile(QPainter& painter, const QRect& tile, const QColor& accent);

// A list row's title over its caption, each elided to the rect's width and centred as a pair.
void paintRowTexts(QPainter& painter, const QRect& rect, const QFont& titleFont, const QColor& titleColor,
                   const QString& title, const QString& caption);

} // namespace MusicWidgets

// A record a list screen asks to delete, held while the question is open. Once confirmed, and the
// record not already gone by another path, `letGo` closes what shows it and the record is deleted
// and saved.
template <class Kind>
class PendingDeletion {
public:
    void ask(const std::shared_ptr<Kind>& record, const MusicWidgets::Confirmation& question, QObject* receiver,
             ModelContext& context, std::function<void(const Kind&)> letGo)
    {
        record_ = record;
        // However it closes, nothing waits for deletion any more.
        MusicWidgets::ask(
            open_, question, receiver,
            [this, &context, letGo = std::move(letGo)] {
                const std::shared_ptr<Kind> asked = std::exchange(record_, nullptr);
                if (!asked || asked->isDeleted())
                    return;
                letGo(*asked);
                MusicWidgets::deleteRecord(context, asked);
            },
            [this] { record_ = nullptr; });
    }

    const std::shared_ptr<Kind>& record() const { return record_; }
    QMessageBox* question() const { return open_; }

private:
    std::shared_ptr<Kind> record_;
    QPointer<QMessageBox> open_;
};

// A column of rows, one a record, rebuilt only when the list of records changes: while the same
// records are listed each row just shows its record again, so a field keeps its focus while the
// user types into the record it shows. A row has showRecord().
template <class Record, class Row>
class RecordRows {
public:
    using Make = std::function<Row*(const std::shared_ptr<Record>&)>;

    explicit RecordRows(QVBoxLayout* layout)
        : layout_(layout)
    {
    }

    QVBoxLayout* layout() const { return layout_; }

    std::vector<Row*> rows() const
    {
        std::vector<Row*> out;
        for (int i = 0; i < layout_->count(); ++i) {
            if (auto* row = qobject_cast<Row*>(layout_->itemAt(i)->widget()))
                out.push_back(row);
        }
        return out;
    }

    void show(const std::vector<std::shared_ptr<Record>>& records, const Make& make)
    {
        std::vector<const Record*> listed;
        listed.reserve(records.size());
        for (const auto& record : records)
            listed.push_back(record.get());
        if (listed == shown_) {
            for (Row* row : rows())
                row->showRecord();
            return;
        }
        // Deleted later: the row's own button may be what changed the list.
        while (QLayoutItem* item = layout_->takeAt(0)) {
            if (QWidget* widget = item->widget()) {
                widget->hide();
                widget->deleteLater();
            }
            delete item;
        }
        for (const auto& record : records)
            layout_->addWidget(make(record));
        shown_ = std::move(listed);
    }

private:
    QVBoxLayout* layout_;
    std::vector<const Record*> shown_;
};

} // namespace zd::ui
