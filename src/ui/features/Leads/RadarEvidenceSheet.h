#pragma once

#include <QDialog>

#include <memory>

class QAbstractButton;

namespace zd {
class GeneratedLead;
}

namespace zd::ui {

// Why the radar found an artist: the published contacts, the reasons, the release, where the
// e-mail address stands, the latest uploads. A 700 × 700 sheet that scrolls.
class RadarEvidenceSheet : public QDialog {
    Q_OBJECT
public:
    explicit RadarEvidenceSheet(const GeneratedLead& lead, QWidget* parent = nullptr);

    static constexpr int side = 700;

    // The link buttons shown, by title (null when left out).
    QAbstractButton* link(const QString& title) const;
};

} // namespace zd::ui
