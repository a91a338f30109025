#pragma once

#include "ui/design/SheetPlacement.h"

#include <QDialog>

#include <memory>

class QAbstractButton;

namespace zd {
class GeneratedLead;
}

namespace zd::ui {

// Why the radar found an artist: the published contacts, the reasons, the release, where the
// e-mail address stands, the latest uploads. A sheet 700 wide, as tall as a sheet may be, that
// scrolls.
class RadarEvidenceSheet : public QDialog {
    Q_OBJECT
public:
    explicit RadarEvidenceSheet(const GeneratedLead& lead, QWidget* parent = nullptr);

    static constexpr int sheetWidth = 700;
    static constexpr int sheetHeight = SheetPlacement::largestSheet.height();

    // The link buttons shown, by title (null when left out).
    QAbstractButton* link(const QString& title) const;
};

} // namespace zd::ui
