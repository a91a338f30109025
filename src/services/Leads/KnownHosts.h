#pragma once

// The public web hosts of the outside services whose links and handles the lead engine
// recognises. They live here, and only here, so that a service moving to another address is
// a change of one line. Hosts are lower case and without "www.".

namespace zd::KnownHosts {

// Instagram: the web domain that a link or a file cell is tested for (by substring), and the
// host of the profile addresses we build from a handle. Both are the same today.
inline constexpr const char* instagramWebDomain = "instagram.com";
inline constexpr const char* instagramProfile = "instagram.com";

inline constexpr const char* tiktokProfile = "tiktok.com";

inline constexpr const char* telegramShortLink = "t.me";
inline constexpr const char* telegramAlternateShortLink = "telegram.me";

inline constexpr const char* whatsappClickToChat = "wa.me";
inline constexpr const char* whatsappApi = "api.whatsapp.com";
inline constexpr const char* whatsappWeb = "whatsapp.com";
inline constexpr const char* whatsappGroupInvite = "chat.whatsapp.com";

inline constexpr const char* discordInvite = "discord.gg";
inline constexpr const char* discordWeb = "discord.com";

inline constexpr const char* xFormerWeb = "twitter.com";
inline constexpr const char* xWeb = "x.com";

inline constexpr const char* facebookWeb = "facebook.com";
inline constexpr const char* facebookShort = "fb.com";
inline constexpr const char* facebookMobile = "m.facebook.com";

inline constexpr const char* messengerWeb = "messenger.com";
inline constexpr const char* messengerShortLink = "m.me";

inline constexpr const char* vkWeb = "vk.com";
inline constexpr const char* vkSecondWeb = "vk.ru";

inline constexpr const char* threadsFormerWeb = "threads.net";
inline constexpr const char* threadsWeb = "threads.com";

inline constexpr const char* snapchatWeb = "snapchat.com";
inline constexpr const char* soundcloudWeb = "soundcloud.com";
inline constexpr const char* bandcampWeb = "bandcamp.com";

// Link-in-bio pages: one page that lists a person's other links.
inline constexpr const char* linktreePage = "linktr.ee";
inline constexpr const char* beaconsPage = "beacons.ai";
inline constexpr const char* taplinkPage = "taplink.cc";

// Hosts of the video platform and the beat stores, for the rest of the lead engine.
inline constexpr const char* youtubeWeb = "youtube.com";
inline constexpr const char* youtubeShortLink = "youtu.be";
inline constexpr const char* beatStarsDomain = "beatstars.com";
inline constexpr const char* traktrainDomain = "traktrain.com";

// Where the video platform serves the thumbnails of its videos ("/vi/<id>/hqdefault.jpg").
inline constexpr const char* youtubeThumbnailHost = "i.ytimg.com";

// A video's watch page: this prefix followed by the video's id.
inline constexpr const char* youtubeWatchPagePrefix = "https://www.youtube.com/watch?v=";

} // namespace zd::KnownHosts
