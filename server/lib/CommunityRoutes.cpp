/*
 * Sets up the community part of the server: the tables first, because the handlers query them,
 * then the routes of each area.
 */
#include "CommunityRoutes.h"

#include "CommunityStore.h"

namespace zd::server {

void addCommunityRoutes(Router& router, ServerContext& context)
{
    community::createSchema(context.db);
    addCommunityFeedRoutes(router, context);
    addCommunityPeopleRoutes(router, context);
    addCommunityChatRoutes(router, context);
    addCommunityRewardRoutes(router, context);
    addCommunityProfileRoutes(router, context);
}

} // namespace zd::server
