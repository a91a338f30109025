#include "ui/features/Studio/CreatorStudioView.h"
#include "ui/features/Root/Screens.h"

// The studio module's one entry point, looked up by name when the application loads the module
// for the first studio section it shows.
extern "C" QWidget* zd_studio_make_view(const zd::ui::ScreenRequest* request)
{
    return new zd::ui::CreatorStudioView(request->account, request->argument);
}
