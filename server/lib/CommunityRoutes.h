#pragma once

#include "Routes.h"

namespace zd::server {

// The community's endpoints, one file per area; addCommunityRoutes (Routes.h) adds them all.
void addCommunityFeedRoutes(Router& router, ServerContext& context);     // beats, feeds, posts, likes, reports
void addCommunityPeopleRoutes(Router& router, ServerContext& context);   // /membership, people, friends
void addCommunityChatRoutes(Router& router, ServerContext& context);     // conversations and messages
void addCommunityRewardRoutes(Router& router, ServerContext& context);   // sale proofs and the leaderboard
void addCommunityProfileRoutes(Router& router, ServerContext& context);  // avatars and the Telegram link

} // namespace zd::server
