#pragma once

#include "ui/features/Account/account_screen_support.h"

#include "models/Models.h"
#include "store/ModelContainer.h"
#include "store/ModelContext.h"

#include <QTemporaryDir>

namespace zd::test {

// A home of the test's own and an account store in it, with the application's look and no
// animations, for the screens that only read and write the store and the settings.
class StoreScreenTest : public ::testing::Test {
protected:
    StoreScreenTest()
    {
        ui::applyApplicationLook(*qApp);
        ui::Motion::setReduceMotionOverride(true);
    }
    ~StoreScreenTest() override
    {
        ui::Motion::setReduceMotionOverride(std::nullopt);
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }

    ModelContext& context() { return container->mainContext(); }

    TemporaryHome home;
    QTemporaryDir storeDir;
    std::shared_ptr<ModelContainer> container
        = std::make_shared<ModelContainer>(librarySchema(), storeDir.filePath(QStringLiteral("Library.store")));
};

} // namespace zd::test
