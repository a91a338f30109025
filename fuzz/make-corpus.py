#!/usr/bin/env python3
"""Writes the seed inputs of the fuzz targets to fuzz/corpus/<target>/.

A target started from a one-byte input spends its whole run failing the first check of its
format (a ZIP that never passes the signature, a document that is never JSON); these seeds are
small well-formed inputs of each format, including the cases each reader must refuse, so that
mutation starts past those checks. The output is the same on every run; run this again after
changing it and commit the result.
"""

import gzip
import io
import json
import shutil
import stat
import zipfile
from pathlib import Path

CORPUS = Path(__file__).resolve().parent / "corpus"
# A fixed time, so that the archives come out byte for byte the same on every run.
ZIP_TIME = (2024, 3, 1, 12, 0, 0)


def write(target, name, data):
    folder = CORPUS / target
    folder.mkdir(parents=True, exist_ok=True)
    (folder / name).write_bytes(data.encode("utf-8") if isinstance(data, str) else data)


# zip_unpack


def zip_bytes(entries):
    """entries: (name, content, kind) with kind "file", "dir" or "link" (content: the target)."""
    buffer = io.BytesIO()
    with zipfile.ZipFile(buffer, "w") as archive:
        for name, content, kind in entries:
            info = zipfile.ZipInfo(name, ZIP_TIME)
            info.create_system = 3  # Unix, so the mode bits below are read
            if kind == "dir":
                info.external_attr = (stat.S_IFDIR | 0o755) << 16 | 0x10
            elif kind == "link":
                info.external_attr = (stat.S_IFLNK | 0o777) << 16
            else:
                info.external_attr = (stat.S_IFREG | 0o644) << 16
                info.compress_type = zipfile.ZIP_DEFLATED
            archive.writestr(info, content)
    return buffer.getvalue()


# The start of a WAV file: what a drum kit holds.
WAV = b"RIFF$\x00\x00\x00WAVEfmt \x10\x00\x00\x00\x01\x00\x01\x00D\xac\x00\x00\x88X\x01\x00\x02\x00\x10\x00data\x00\x00\x00\x00"


def zip_corpus():
    write("zip_unpack", "nested-folders.zip", zip_bytes([
        ("Kit/", b"", "dir"),
        ("Kit/Drums/", b"", "dir"),
        ("Kit/Drums/Kick 01.wav", WAV, "file"),
        ("Kit/Drums/Snare 01.wav", WAV, "file"),
        ("Kit/Readme.txt", "Лицензия: только для некоммерческого использования\n", "file"),
        ("__MACOSX/Kit/._Readme.txt", b"\x00\x05\x16\x07", "file"),
    ]))
    write("zip_unpack", "link-inside.zip", zip_bytes([
        ("Kit/", b"", "dir"),
        ("Kit/Kick.wav", WAV, "file"),
        ("Kit/Kick link.wav", "Kick.wav", "link"),
    ]))
    write("zip_unpack", "link-outside.zip", zip_bytes([
        ("Kit/", b"", "dir"),
        ("Kit/escape", "../../outside", "link"),
        ("Kit/escape/owned.txt", "through the link", "file"),
    ]))
    write("zip_unpack", "dot-dot-entry.zip", zip_bytes([
        ("Kit/Kick.wav", WAV, "file"),
        ("Kit/../../escaped.txt", "outside", "file"),
    ]))
    write("zip_unpack", "absolute-entry.zip", zip_bytes([("/tmp/absolute.txt", "outside", "file")]))


# lead_file_reader

LEADS_CSV = (
    "name,email,instagram,type,tags,country\r\n"
    "\"Анна\",anna@example.ru,https://instagram.com/anna.sings,singer,\"поп, r&b\",Россия\r\n"
    "\"MC \"\"Пример\"\"\",,@mc_primer,rapper,trap,Казахстан\r\n"
    "\"Beat, Maker\",BEATS@EXAMPLE.COM,,producer,,\r\n"
    "\"Без контактов\",,,artist,,\r\n"
)

LEADS_SEMICOLON = (
    "Имя;Почта;Инстаграм;Тип;Теги;Страна\n"
    "Иван Петров;ivan@example.ru;instagram.com/ivan_beats;Продюсер;\"бит; лоу-фай\";Беларусь\n"
    "\"Анна\";\"Певица.\nПишите на почту\";anna@example.ru;;;\n"
)

LEADS_TSV = "username\tig\temail\n" "night_lab\tnight.lab\t\n" "dj_ёж\t\tdj@example.com\n"

# Quotes as files from outside hold them: an inch mark inside a cell, a cell that opens a quote
# and never closes it, doubled quotes and a line break inside a quoted cell, and the header
# again where two exports were joined.
LEADS_QUOTES = (
    "name;email;tags\n"
    "A;a@example.com;12\" vinyl\n"
    "\"B;b@example.com;ok\n"
    "\"C \"\"MC\"\"\";c@example.com;\"trap\ndrill\" \n"
    "name;email;tags\n"
    "\"Big\" D;d@example.com;\"open\n"
    "E;e@example.com;7 inch\n"
)


def lead_corpus():
    write("lead_file_reader", "leads.csv", LEADS_CSV)
    write("lead_file_reader", "leads-semicolon.csv", LEADS_SEMICOLON)
    write("lead_file_reader", "leads.tsv", LEADS_TSV)
    write("lead_file_reader", "leads-bom.csv", b"\xef\xbb\xbf" + LEADS_CSV.encode("utf-8"))
    write("lead_file_reader", "leads-cp1251.csv", LEADS_SEMICOLON.encode("cp1251"))
    write("lead_file_reader", "no-contact-columns.csv", "name,phone\nАнна,+7 900 000-00-00\n")
    write("lead_file_reader", "leads-quotes.csv", LEADS_QUOTES)
    write("lead_file_reader", "leads-nul-bytes.csv", b"email;name\nann@example.com;Ann\x00\n\x00\nbob@example.com;Bob\n")
    write("lead_file_reader", "leads-utf16.csv", ("\ufeff" + LEADS_TSV).encode("utf-16-le"))


# profile_reader

PROFILE = {
    "profile.completedRegistration": True,
    "profile.producerName": "Night Lab",
    "profile.legalName": "Иван Петров",
    "profile.studio": "Night Lab Studio",
    "profile.email": "ivan@example.ru",
    "profile.website": "https://nightlab.example",
    "profile.instagram": "@night.lab",
    "profile.telegram": "@nightlab",
    "profile.youtube": "https://youtube.com/@nightlab",
    "profile.tiktok": "",
    "profile.beatStars": "",
}


def profile_corpus():
    write("profile_reader", "profile.json", json.dumps(PROFILE, ensure_ascii=False, indent=2))
    write("profile_reader", "profile-unfinished.json", json.dumps({"profile.completedRegistration": False}))
    unnamed = dict(PROFILE, **{"profile.producerName": "  "})
    write("profile_reader", "profile-blank-name.json", json.dumps(unnamed, ensure_ascii=False))


# workspace_decoder

WORKSPACE = {
    "contacts": [
        {
            "city": "Москва",
            "comments": [
                {"createdAt": 1700000000123.25, "editedAt": 1700000100000, "id": "1B4E28BA-2FA1-41D2-883F-0016D3CCA427",
                 "text": "Первый звонок"},
                {"createdAt": 1700000200000.125, "id": "9C5B94B1-35AD-49BB-B118-8E8FC24ABF80", "text": "Без правок 😀"},
            ],
            "contactChannelsJSON": "[{\"kind\":\"telegram\",\"value\":\"@mc_example\"}]",
            "country": "Россия", "createdAt": 1699999999999.5, "email": "mc@example.com", "genre": "Trap",
            "id": "0A1B2C3D-4E5F-4A6B-8C7D-9E0F1A2B3C4D", "instagram": "@mc.example", "kindRaw": "Исполнитель",
            "lastContact": 1700000000000, "leadScore": 87, "name": "MC Пример",
            "notes": "Любит \"тёмные\" биты\nзвонить после 18:00\t\\ok\u0001", "realName": "Иван Петров",
            "statusRaw": "Follow up", "tags": "vip, trap", "typeRaw": "Рэпер",
        },
        {
            "city": "", "comments": [], "contactChannelsJSON": "[]", "country": "", "createdAt": 0, "email": "",
            "genre": "", "id": "F1E2D3C4-B5A6-4978-8695-A4B3C2D1E0F9", "instagram": "", "kindRaw": "Продюсер",
            "leadScore": -5, "name": "Producer X", "notes": "", "realName": "", "statusRaw": "Статус, которого нет",
            "tags": "", "typeRaw": "Не определено",
        },
    ],
    "credits": [
        {
            "artist": "MC Пример", "artworkURL": "https://img.example/cover.jpg", "createdAt": 1690000000000,
            "id": "5D8E7B9A-1C2D-4E3F-8A9B-0C1D2E3F4A5B",
            "links": [
                {"createdAt": 1690000000001, "id": "2A3B4C5D-6E7F-4081-9293-A4B5C6D7E8F9", "title": "Spotify",
                 "url": "https://open.example/track/1"},
            ],
            "notes": "Сведение и мастеринг", "releaseDate": 1695000000000.5, "role": "", "trackTitle": "Night Drive",
        },
    ],
    "schemaVersion": 2,
    "tasks": [
        {"contactID": "0A1B2C3D-4E5F-4A6B-8C7D-9E0F1A2B3C4D", "dueDate": 1700500000000,
         "id": "3F2504E0-4F89-41D3-9A0C-0305E82C3301", "isCompleted": False, "isRecurring": True, "notes": "Сведение",
         "priority": 3, "reminderMinutes": 30, "title": "Отправить биты"},
        {"dueDate": 1700600000000.75, "id": "7C9E6679-7425-40DE-944B-E07FC1F90AE7", "isCompleted": True,
         "isRecurring": False, "title": "Продлить домен"},
    ],
}

USER = {"id": "u1", "email": "ivan@example.ru", "name": "Night Lab", "role": "user", "profile": {"studio": "Night Lab"},
        "blocked": False, "inactive": False, "createdAt": 1690000000000, "lastActive": 1700000000000, "leadCount": 2}


def compact(value):
    return json.dumps(value, ensure_ascii=False, separators=(",", ":"), sort_keys=True)


def workspace_corpus():
    write("workspace_decoder", "workspace.json", compact(WORKSPACE))
    write("workspace_decoder", "workspace-empty.json", compact({"contacts": [], "tasks": []}))
    write("workspace_decoder", "reply.json", compact({"version": 7, "data": WORKSPACE, "user": USER}))
    write("workspace_decoder", "reply-empty.json", compact({"version": 0, "data": {"contacts": [], "tasks": []}}))


# published_contacts_extract

PROFILE_TEXTS = {
    "channel-description.txt": (
        "Новые биты каждую пятницу 🔥\n"
        "Booking: mgmt@label.ru | Instagram: @the_artist.\n"
        "https://instagram.com/the_artist🎧 https://www.instagram.com/other.name/?hl=ru\n"
        "Telegram: t.me/nightlab_beats  TikTok: https://tiktok.com/@nightlab\n"
        "Big fan of trap. ig @real_handle, сайт: https://nightlab.example/contact"
    ),
    "comment.txt": "Скинь биты на почту: ANNA.Singer+beats@Example.COM, или в директ insta: anna.sings",
    "links-from-outside.txt": (
        "https://user:pass@evil.example mail: real@example.com\n"
        "site: https://exa mple.com or https://en.wikipedia.org/wiki/Page_(wiki) (see https://example.com/a_(b)).\n"
        "ig: com ig: __ new post https://instagram.com/p/XYZ/ profile https://instagram.com/the_artist\n"
        "Website: www.exa mple.com tg: _____ discord: __"
    ),
    "stored-list.json": compact([
        {"channel": "Email", "value": "mgmt@label.ru", "url": "mailto:mgmt@label.ru",
         "source": "https://example.com/about", "context": "Booking: mgmt@label.ru"},
        {"channel": "Instagram", "value": "@the_artist", "url": "https://instagram.com/the_artist",
         "source": "https://example.com/about", "context": "Instagram: @the_artist"},
    ]),
}


def contacts_corpus():
    for name, text in PROFILE_TEXTS.items():
        write("published_contacts_extract", name, text)


# admin_users_reply, admin_users_query


def admin_user(user_id, **extra):
    user = {"id": user_id, "email": user_id + "@example.com", "name": "Маша " + user_id, "role": "user",
            "profile": {"studio": "Night Lab"}, "blocked": False, "inactive": False,
            "createdAt": 1700000000000, "lastActive": 1700000000000}
    user.update(extra)
    return user


def admin_corpus():
    replies = {
        "page.json": {"users": [admin_user("a", leadCount=3), admin_user("b", role="admin", leadCount=None)],
                      "nextOffset": 50},
        "last-page.json": {"users": [admin_user("c", role="owner", blocked=True)], "nextOffset": None},
        "empty.json": {"users": []},
        "user-incomplete.json": {"users": [{"id": "d", "email": "d@example.com"}]},
        "offset-as-text.json": {"users": [], "nextOffset": "50"},
    }
    for name, reply in replies.items():
        write("admin_users_reply", name, compact(reply))
    queries = {
        "first-page.txt": "q=&inactive=0&offset=0",
        "search.txt": "q=a%20b%26c&inactive=1&offset=50",
        "cyrillic.txt": "q=%D0%9C%D0%90%D0%A8%D0%90&inactive=0&offset=100",
        "negative-offset.txt": "q=&inactive=0&offset=-1",
        "id-with-slash.txt": "x%2Fy%3Fz",
    }
    for name, query in queries.items():
        write("admin_users_query", name, query)


# artwork_page_reader

def page(head):
    return "<!doctype html>\n<html><head>\n<meta charset=\"utf-8\">\n" + head + "\n</head><body><p>…</p></body></html>\n"


RELEASE_PAGES = {
    "open-graph.html": page(
        '<meta property="og:title" content="Night Drive - song and lyrics by Example Artist | Spotify">\n'
        '<meta property="og:description" content="Listen to Night Drive on Spotify. Example Artist · Song · 2024.">\n'
        '<meta property="og:image" content="/img/cover.jpg">'),
    "twitter-content-first.html": page(
        "<meta content='Rock &amp; Roll by Пример on SoundCloud' name='twitter:title'>\n"
        "<META NAME=\"DESCRIPTION\" CONTENT=\"&quot;Ночь&quot; &#39;2024&#39;\">\n"
        "<meta content=\"https://img.example/cover.jpg\" name=\"twitter:image\">"),
    "video-author.html": page(
        '<meta property="og:title" content="Night Drive – YouTube">\n'
        '<meta name="author" content=" Example Artist ">\n'
        '<meta property="og:image" content="//img.example/hq.jpg">'),
    # Quotation marks of the other kind inside a value, and character references of each form.
    "references.html": page(
        '<meta property="og:title" content="Don\'t Stop &#8211; Rock&#x27;n&apos;Roll &rsquo;99 &amp;quot;">\n'
        "<meta name='description' content='12\" Mix &ndash; &#0; &bogus; &#X1F3B5;'>\n"
        '<meta content="/img/a&amp;b.jpg" property="og:image">'),
}


def artwork_corpus():
    for name, text in RELEASE_PAGES.items():
        write("artwork_page_reader", name, text)
    write("artwork_page_reader", "windows-1251.html", page('<meta property="og:title" content="Ночь">').encode("cp1251"))
    # The page as a server sends it compressed, so mutation reaches the inflating of the wire.
    write("artwork_page_reader", "open-graph.html.gz", gzip.compress(RELEASE_PAGES["open-graph.html"].encode("utf-8"), mtime=0))


# community_decoders: one reply of each shape the community reads, and one that must be refused

ATTACHMENT = {"id": "m1", "name": "демо.wav", "mime": "audio/wav", "size": 1048576}

COMMUNITY_REPLIES = {
    "forum-feed.json": {"posts": [
        {"id": "c1", "text": "Новый бит, оцените", "link": "", "name": "Анна", "authorID": "u1",
         "createdAt": 1733000000000, "attachments": [ATTACHMENT, dict(ATTACHMENT, id="m2", name="cover.png", mime="image/png")]},
        {"id": "c2", "text": "<b>x</b>", "link": "https://example.com/news", "name": "Owner", "authorID": "u2",
         "createdAt": 1733000000001.5, "attachments": None},
    ]},
    "beat-feed.json": {"posts": [
        {"id": "b1", "text": "", "link": "https://youtu.be/dQw4w9WgXcQ", "name": "Анна", "authorID": "u1",
         "title": "Ночной бит", "videoID": "dQw4w9WgXcQ", "createdAt": 1733000000000, "likes": 3, "liked": 1},
    ]},
    "leaderboard.json": {"month": "2026-12", "leaders": [
        {"id": "u1", "name": "Анна", "sales": 4}, {"id": "u2", "name": "Boris", "sales": 1}]},
    "conversations.json": {"conversations": [
        {"id": "k1", "name": "Поддержка", "userID": "", "support": 1},
        {"id": "k2", "name": "Анна", "userID": "u1", "support": 0}]},
    "sales.json": {"sales": [
        {"id": "s1", "title": "Ночной бит", "evidence": "чек с площадки №123", "status": "pending",
         "name": "Анна", "soldAt": 1733000000000}]},
    "liked-as-boolean.json": {"posts": [
        {"id": "b1", "text": "", "link": "", "name": "", "authorID": "", "title": "", "videoID": "",
         "createdAt": 0, "likes": 0, "liked": True}]},
}


def community_corpus():
    for name, reply in COMMUNITY_REPLIES.items():
        write("community_decoders", name, compact(reply))


# xdiscovery_reply: a list, the not-connected reply, and two that must be refused whole

X_REPLIES = {
    "posts.json": {"configured": True, "posts": [
        {"id": "1", "text": "need drill beats, send links", "url": "https://x.com/nova/status/1"},
        {"id": "2", "text": "<b>R&B</b> producers?", "url": "file://x.com/etc/passwd"}]},
    "not-connected.json": {"configured": False, "posts": []},
    "post-without-url.json": {"configured": True, "posts": [{"id": "1", "text": "beats?"}]},
    "configured-as-text.json": {"configured": "yes", "posts": []},
}


def xdiscovery_corpus():
    for name, reply in X_REPLIES.items():
        write("xdiscovery_reply", name, compact(reply))


# artist_evidence_decode, artist_evaluate

def evidence_text(value):
    """The stored form: compact, members in order, every "/" written "\\/"."""
    return json.dumps(value, ensure_ascii=False, separators=(",", ":")).replace("/", "\\/")


EVIDENCE = {
    "reasons": ["Свежая публикация: 14 янв. 2025 г.", "Музыкальных релизов среди последних публикаций: 0"],
    "recentTitles": ["Mira Vale - Night Drive (Official Audio)"],
    "releaseURL": "https://www.youtube.com/watch?v=abcdefghijk",
    "emailSource": "https://www.youtube.com/channel/UCmira/about",
    "emailContext": "Booking: mira@example.com",
    "invitesBeats": False,
}


def artist_corpus():
    write("artist_evidence_decode", "without-contacts.json", evidence_text(EVIDENCE))
    write("artist_evidence_decode", "with-contacts.json", evidence_text({**EVIDENCE, "contacts": [
        {"channel": "Email", "value": "mira@example.com", "url": "mailto:mira@example.com",
         "source": "https://www.youtube.com/channel/UCmira/about", "context": "Booking: mira@example.com"}]}))
    write("artist_evidence_decode", "new-lead.json", "{}")
    # The artist rules' input (fuzz/artist_channel_input.h): options, the name, uploads up to "--",
    # then the description. Two channels that pass by different rules and two that a rule stops.
    write("artist_evaluate", "independent-artist.txt",
          "90 100000 0 -1\nMira Vale\n86400|vid00000001|Night Drive\n--\n"
          "Independent artist from Leeds.\nBooking: mira@example.com\n")
    write("artist_evaluate", "name-in-releases.txt",
          "90 100000 0 1200\nJuno Reyes\n3600|vid00000002|Juno Reyes - Gold (Official Video)\n"
          "7200|vid00000003|Juno Reyes - Glass (Official Audio)\n--\n"
          "New music every month.\nInstagram: @juno.reyes https://linktr.ee/junoreyes\n")
    write("artist_evaluate", "beat-store.txt",
          "90 100000 0 -1\nDex Marlo\n3600|vid00000004|Dex Marlo - Run (Official Video)\n--\n"
          "Rapper. Beat Store: https://dexmarlo.example\nBooking: dex@example.com\n")
    write("artist_evaluate", "type-beats.txt",
          "90 100000 0 -1\nRook Vandal\n3600|vid00000005|Drill Type Beat\n7200|vid00000006|Rook Vandal - Stone (Official Audio)\n--\n"
          "Rapper.\nBooking: rook@example.com\n")


# pending_notifications_read

PENDING_ID = "crm.5A1D0C3B-7E2F-4A60-9B1E-2C4D6F8A0B13.1767225600.15"


def pending_corpus():
    write("pending_notifications_read", "two-requests.json", compact([
        {"identifier": PENDING_ID, "title": "Свести трек", "body": "Приближается срок задачи.",
         "fireTime": 1767224700000.0},
        {"identifier": "crm.0B7E6C1A-3D2F-4E51-8A9B-1C2D3E4F5A6B.1767229200.0", "title": "Call",
         "body": "<b>notes</b> & more", "fireTime": 1767229200000},
    ]))
    write("pending_notifications_read", "same-identifier-twice.json", compact([
        {"identifier": PENDING_ID, "title": "old", "body": "old", "fireTime": 1},
        {"identifier": PENDING_ID, "title": "new", "body": "new", "fireTime": 2},
    ]))
    write("pending_notifications_read", "damaged-entries.json", compact([
        {"identifier": PENDING_ID, "title": "no body", "fireTime": 1},
        {"identifier": PENDING_ID, "title": 5, "body": "", "fireTime": 1},
        {"identifier": PENDING_ID, "title": "", "body": "", "fireTime": "soon"},
        {"identifier": PENDING_ID, "title": "kept", "body": "", "fireTime": 0},
    ]))
    write("pending_notifications_read", "pending-and-delivered.json", compact({
        "pending": [{"identifier": PENDING_ID, "title": "Свести трек", "body": "", "fireTime": 1767224700000.0}],
        "delivered": [
            {"identifier": "crm.0B7E6C1A-3D2F-4E51-8A9B-1C2D3E4F5A6B.1767229200.1440", "title": "Call",
             "body": "Приближается срок задачи.", "fireTime": 1767142800000},
            {"identifier": "crm.0B7E6C1A-3D2F-4E51-8A9B-1C2D3E4F5A6B.1767229200.1440", "title": "Call again",
             "body": "", "fireTime": 1767142800000},
        ],
    }))
    write("pending_notifications_read", "too-deep.json", "[" * 12 + "]" * 12)
    write("pending_notifications_read", "not-a-list.json", '{"identifier": "crm.x", "fireTime": 1}')


# locale_decimal_read: the first byte picks the locale (0 ru_RU, 1 en_US, 2 de_DE, 3 fr_CH)

DECIMAL_TEXTS = {
    "ru-grouped.txt": "\x001 234,5",
    "ru-no-break-space.txt": "\x001\u00a0234,5",
    "ru-tenth.txt": "\x000,1",
    "en-grouped.txt": "\x011,234.5",
    "en-negative.txt": "\x01-99.99",
    "de-grouped.txt": "\x021.234,56",
    "ch-apostrophe.txt": "\x031\u2019234.5",
    "ru-other-sign.txt": "\x0059.99",
    "en-other-sign.txt": "\x0129,99",
    "refused-two-readings.txt": "\x001.500",
    "refused-nan.txt": "\x01nan",
    "refused-exponent.txt": "\x011e5",
    "refused-long.txt": "\x01" + "9" * 39,
}


def decimal_corpus():
    for name, text in DECIMAL_TEXTS.items():
        write("locale_decimal_read", name, text)


# user_reply

USER = {
    "id": "u-1",
    "email": "mira@example.ru",
    "name": "Мира",
    "role": "user",
    "profile": {"legalName": "Мира Бит", "genres": "Drill", "mixEngineer": "Пётр"},
    "blocked": False,
    "inactive": False,
    "createdAt": 1700000000000,
    "lastActive": 1700000000123.5,
}

USER_REPLIES = {
    "full.json": {"user": USER},
    "lead-count.json": {"user": dict(USER, leadCount=12)},
    "lead-count-null.json": {"user": dict(USER, leadCount=None)},
    "profile-not-text.json": {"user": dict(USER, profile={"genres": 5})},
    "missing-role.json": {"user": {k: v for k, v in USER.items() if k != "role"}},
}


def user_reply_corpus():
    for name, reply in USER_REPLIES.items():
        write("user_reply", name, compact(reply))


# image_tile_decode


def png_bytes(width, height, pixel=b"\x20\x60\xc0"):
    """A truecolour PNG of one colour; the header may claim a canvas its data never fills."""
    import struct
    import zlib

    def chunk(kind, body):
        return struct.pack(">I", len(body)) + kind + body + struct.pack(">I", zlib.crc32(kind + body) & 0xFFFFFFFF)

    header = struct.pack(">IIBBBBB", width, height, 8, 2, 0, 0, 0)
    rows = b"".join(b"\x00" + pixel * width for _ in range(min(height, 4))) if width <= 64 else b"\x00"
    return b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", header) + chunk(b"IDAT", zlib.compress(rows)) + chunk(b"IEND", b"")


# Small pictures of every format a user picks, made once with ImageMagick ("convert -size WxH
# gradient:... -strip"), so that mutation starts inside each decoder rather than at its signature.
PICTURES = {
    "photo.jpg": """
/9j/4AAQSkZJRgABAQAAAQABAAD/2wBDAAYEBQYFBAYGBQYHBwYIChAKCgkJChQODwwQFxQYGBcUFhYaHSUfGhsjHBYWICwgIyYn
KSopGR8tMC0oMCUoKSj/2wBDAQcHBwoIChMKChMoGhYaKCgoKCgoKCgoKCgoKCgoKCgoKCgoKCgoKCgoKCgoKCgoKCgoKCgoKCgo
KCgoKCgoKCj/wAARCAAMABADASIAAhEBAxEB/8QAFgABAQEAAAAAAAAAAAAAAAAAAAYH/8QAGRAAAQUAAAAAAAAAAAAAAAAAAAIT
FVFh/8QAFQEBAQAAAAAAAAAAAAAAAAAABgf/xAAXEQADAQAAAAAAAAAAAAAAAAAABBZh/9oADAMBAAIRAxEAPwDJpDRIaTDy7Dy7
KNAK4KrdjT//2Q==""",
    "progressive.jpg": """
/9j/4AAQSkZJRgABAQAAAQABAAD/2wBDAAoHBwgHBgoICAgLCgoLDhgQDg0NDh0VFhEYIx8lJCIfIiEmKzcvJik0KSEiMEExNDk7
Pj4+JS5ESUM8SDc9Pjv/2wBDAQoLCw4NDhwQEBw7KCIoOzs7Ozs7Ozs7Ozs7Ozs7Ozs7Ozs7Ozs7Ozs7Ozs7Ozs7Ozs7Ozs7Ozs7
Ozs7Ozs7Ozv/wgARCAAMABADASIAAhEBAxEB/8QAFgABAQEAAAAAAAAAAAAAAAAAAAIG/8QAFQEBAQAAAAAAAAAAAAAAAAAAAgb/
2gAMAwEAAhADEAAAAZaVMj//xAAXEAEAAwAAAAAAAAAAAAAAAAAAAhIU/9oACAEBAAEFAszMpFSL/8QAFhEAAwAAAAAAAAAAAAAA
AAAAAAEU/9oACAEDAQE/AZkf/8QAFhEAAwAAAAAAAAAAAAAAAAAAAAEU/9oACAECAQE/Aamf/8QAFBABAAAAAAAAAAAAAAAAAAAA
IP/aAAgBAQAGPwIf/8QAFhABAQEAAAAAAAAAAAAAAAAAAGFx/9oACAEBAAE/IcMJJP/aAAwDAQACAAMAAAAQA//EABQRAQAAAAAA
AAAAAAAAAAAAAAD/2gAIAQMBAT8QP//EABQRAQAAAAAAAAAAAAAAAAAAAAD/2gAIAQIBAT8QP//EABcQAAMBAAAAAAAAAAAAAAAA
AAAR8BD/2gAIAQEAAT8QlErSf//Z""",
    "lossless.webp": """
UklGRlAAAABXRUJQVlA4TEMAAAAvC8ACAF9AkG1zi85f9RICgRRu0QKBFG7R85+rAD14DwAIadvJFKYwhSmkkEIKKaSQQgrpXYiI
/ufncTlsFpNBUyQBAA==""",
    "lossy.webp": """
UklGRkQAAABXRUJQVlA4IDgAAADwAQCdASoYAAoAAsBMJagCdAEOu1Ja2IAA/uxbrb1m+tvSt6VP/nHF1o/6cXVPHrT5kFXgVsAA
AA==""",
    "photo.tiff": """
SUkqAHoAAACAP9/gCCQWDQeEQmFQuGQUnOxxAmGxOKRWEJ1sMUJxaOR2FOxiKcOx6SSQdLFFCeSyuLIlOmwYyyZQ1sIknjuZzmEi
c7DEizqgQU7GIKE+g0Fik57Fij0AJjtsmKmzoxCddmypzlYhNPHaszpAICvzKAgQAAABAwABAAAACgAAAAEBAwABAAAADgAAAAIB
AwADAAAAQAEAAAMBAwABAAAABQAAAAYBAwABAAAAAgAAAAoBAwABAAAAAQAAABEBBAABAAAACAAAABIBAwABAAAAAQAAABUBAwAB
AAAAAwAAABYBAwABAAAADgAAABcBBAABAAAAcgAAABwBAwABAAAAAQAAACkBAwACAAAAAAABAD0BAwABAAAAAgAAAD4BBQACAAAA
dgEAAD8BBQAGAAAARgEAAAAAAAAQABAAEACF61EAAACAAMP1qAAAAAACzcxMAAAAAAHNzEwAAACAAM3MTAAAAAACj8L1AAAAABA3
GqAAAAAAAiuHCgAAACAA""",
    # Found by this target: the system's libtiff (through Qt's TIFF plugin, TIFFReadScanline)
    # writes 1,025 bytes from one byte before a 1,024-byte heap block. The program reads TIFFs in
    # its picture helper, which such a write ends alone; the target reads TIFFs there too.
    "libtiff-scanline-overflow.tiff": """
SUkqAAgAAAAJAAABAwABAAAACQAAAAEBAwABAAAAAwAAAAIBAwABAAAAAQAAAAMBAwABAAAAAQAA
AAYBAwABAAAAAAAAABEBBAABAAAAegAAAwABAAAAAwAAAAEBAwABAAAAAgAAAAMBAwABAAAAAQAA
AAYBAwAAAAAAAAAAAAAAABUBAwABAAAAAQAAABYBAwABAAAAAwAAABcBBAABAAAABgAAAAAAAAAA
AAAAAAA=""",
    "photo.bmp": """
Qk36AAAAAAAAADYAAAAoAAAACQAAAAcAAAABABgAAAAAAMQAAAAAAAAAAAAAAAAAAAAAAAAA////////////////////////////
////////ANTU1NXV1dTU1NTU1NTU1NTU1NTU1NXV1dTU1ACqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqoAgICAgICAgICAf39/
gICAgICAgICAgICAgICAAFVVVVVVVVVVVVVVVVVVVVVVVVVVVVVVVVVVVQAqKioqKiorKysqKioqKioqKioqKioqKioqKioAAAAA
AAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAA==""",
    # A strip of 1 by 300 pixels, 16 bits a channel: a cover fill cuts it to one pixel first.
    "strip.png": """
iVBORw0KGgoAAAANSUhEUgAAAAEAAAEsEAIAAADdopLBAAAAsElEQVRIx+2WPQ6DMAyFv0TAwsTEBeD+B0oPwMTEAgjcoYBKpcKj
lVr1Z7IivWf7s5womAFgBRC8leCCtwLcaTldBzoH8SgoZ0PjIR22JOtk1BFk/ZbkpkKVQN4KyjlQXmh3m18MBSApp5xzBZXhjuHV
DKtkzzLsd3aAQRirziCM9bcY5PX+L9FXMbxniT77jXyMgbyFKtEZyHqoI52BdIDG61eUeITOCQwQpi8CmJ0Byl80RwiJWh4AAAAA
SUVORK5CYII=""",
}


def turned_jpeg(jpeg):
    """The JPEG with an Exif orientation of 6 (stored on its side, shown turned a quarter right)."""
    import struct

    tiff = b"MM\x00*" + struct.pack(">I", 8) + struct.pack(">H", 1)
    tiff += struct.pack(">HHIHH", 0x0112, 3, 1, 6, 0) + struct.pack(">I", 0)
    body = b"Exif\x00\x00" + tiff
    return jpeg[:2] + b"\xff\xe1" + struct.pack(">H", len(body) + 2) + body + jpeg[2:]


def huge_jpeg(jpeg):
    """The JPEG whose frame header claims 60000 by 60000 pixels: even read at an eighth, too large."""
    import struct

    frame = jpeg.index(b"\xff\xc0")
    return jpeg[:frame + 5] + struct.pack(">HH", 60000, 60000) + jpeg[frame + 9:]


def progressive_bomb(jpeg):
    """The progressive JPEG whose frame claims 20000 by 20000 pixels: read at an eighth the picture
    would be small, but libjpeg keeps the coefficients of every block, 1.2 GB."""
    import struct

    frame = jpeg.index(b"\xff\xc2")
    return jpeg[:frame + 5] + struct.pack(">HH", 20000, 20000) + jpeg[frame + 9:]


def repeated_scan_jpeg(width, height, scans):
    """A grey progressive JPEG, all one grey: a DC scan of one bit a block, then copies of one
    full-band AC refinement scan made of end-of-band runs over every block. libjpeg walks all 63
    coefficients of every block once a scan, however few bytes the scan takes."""
    import struct

    def segment(marker, body):
        return b"\xff" + bytes([marker]) + struct.pack(">H", len(body) + 2) + body

    def entropy(bits):
        padded = bits + "1" * (-len(bits) % 8)
        data = bytearray()
        for at in range(0, len(padded), 8):
            data.append(int(padded[at:at + 8], 2))
            if data[-1] == 0xFF:
                data.append(0)
        return bytes(data)

    def scan(first, last, approximation, data):
        return segment(0xDA, bytes([1, 1, 0x00, first, last, approximation])) + data

    blocks = ((width + 7) // 8) * ((height + 7) // 8)
    dc_table = bytes([0x00, 1] + [0] * 15 + [0x00])
    ac_table = bytes([0x10, 1, 1] + [0] * 14 + [0xE0, 0x00])
    runs = "".join("0" + format(32767 - 16384, "014b") for _ in range((blocks + 32766) // 32767))
    refinement = scan(1, 63, 0x10, entropy(runs))
    return (b"\xff\xd8" + segment(0xDB, b"\x00" + b"\x01" * 64)
            + segment(0xC2, struct.pack(">BHHB", 8, height, width, 1) + bytes([1, 0x11, 0]))
            + segment(0xC4, dc_table) + segment(0xC4, ac_table) + scan(0, 0, 0x00, entropy("0" * blocks))
            + refinement * (scans - 1) + b"\xff\xd9")


def lzw_heavy_gif(width, height, rgb, size):
    """A GIF of one frame in `rgb` whose LZW data grows its table to the last entry, thousands of
    pixels long, and then repeats it: far more pixels than the frame holds."""
    import struct

    bits = 0
    filled = 0
    data = bytearray()

    def put(code, code_size):
        nonlocal bits, filled
        bits |= code << filled
        filled += code_size
        while filled >= 8:
            data.append(bits & 0xFF)
            bits >>= 8
            filled -= 8

    code_size = 3
    put(4, code_size)  # clear
    put(0, code_size)
    for code in range(6, 4096):
        put(code, code_size)
        if code + 1 == 1 << code_size and code_size < 12:
            code_size += 1
    while len(data) < size:
        put(4095, code_size)
    put(5, code_size)  # end
    if filled:
        data.append(bits & 0xFF)
    blocks = b"".join(bytes([len(data[at:at + 255])]) + bytes(data[at:at + 255]) for at in range(0, len(data), 255))
    return (b"GIF89a" + struct.pack("<HHBBB", width, height, 0x80, 0, 0) + bytes(rgb) + b"\x00\x00\x00"
            + b"," + struct.pack("<HHHHB", 0, 0, width, height, 0) + b"\x02" + blocks + b"\x00;")


SVG = (b'<?xml version="1.0"?>\n<svg xmlns="http://www.w3.org/2000/svg" width="10" height="10">'
       b'<rect width="10" height="10" fill="red"/></svg>\n')


def image_corpus():
    import base64

    write("image_tile_decode", "wide.png", png_bytes(6, 4))
    write("image_tile_decode", "tall.png", png_bytes(3, 4, b"\xff\x00\x00"))
    # A few bytes that claim a canvas of 60000 by 60000: refused before any decoding.
    write("image_tile_decode", "huge-canvas.png", png_bytes(60000, 60000))
    write("image_tile_decode", "gif-header.gif", b"GIF89a\x02\x00\x02\x00\x80\x00\x00\x00\x00\x00\xff\xff\xff!\xf9\x04\x00\x00\x00\x00\x00,\x00\x00\x00\x00\x02\x00\x02\x00\x00\x02\x02D\x01\x00;")
    for name, text in PICTURES.items():
        write("image_tile_decode", name, base64.b64decode("".join(text.split())))
    photo = base64.b64decode("".join(PICTURES["photo.jpg"].split()))
    write("image_tile_decode", "turned.jpg", turned_jpeg(photo))
    write("image_tile_decode", "huge-canvas.jpg", huge_jpeg(photo))
    progressive = base64.b64decode("".join(PICTURES["progressive.jpg"].split()))
    write("image_tile_decode", "progressive-bomb.jpg", progressive_bomb(progressive))
    # More scans than any encoder writes: refused from its markers, never decoded.
    write("image_tile_decode", "repeated-scans.jpg", repeated_scan_jpeg(64, 64, 120))
    # Its codes stand for far more pixels than its 8 by 8 frame: read as the frame, the rest cut.
    write("image_tile_decode", "lzw-heavy.gif", lzw_heavy_gif(8, 8, (0x20, 0xC0, 0x40), 6000))
    # Offered by no dialog, whatever the content: refused on their first bytes.
    write("image_tile_decode", "picture.svg", SVG)
    write("image_tile_decode", "picture.svgz", gzip.compress(SVG, mtime=0))


# request_framing: the first byte sets the size of the pieces the rest arrives in.


def request_corpus():
    def seed(name, piece, data):
        write("request_framing", name, bytes([piece]) + data.encode("latin-1"))

    chunks = "4;ext=\"a b\"\r\nWiki\r\n000A\r\n pedia in \r\n0\r\nX-Trailer: t\r\n\r\n"
    seed("get.http", 0, "GET /me HTTP/1.1\r\nHost: x\r\n\r\n")
    seed("login-length.http", 6, "POST /auth/login HTTP/1.1\r\nHost: x\r\nContent-Type: application/json\r\n"
         "Content-Length: 20\r\n\r\n{\"email\":\"a@b.c\"}\r\n")
    seed("chunked.http", 2, "POST /community/feed HTTP/1.1\r\nHost: x\r\nTransfer-Encoding: chunked\r\n\r\n" + chunks
         + "GET /next HTTP/1.1\r\n\r\n")
    seed("expect-range-encoding.http", 3, "PUT /workspace HTTP/1.1\r\nHost: x\r\nExpect: 100-continue\r\n"
         "Range: bytes=0-,5-9\r\nIf-Range: \"x\"\r\nAccept-Encoding: gzip, br\r\nContent-Length: 2\r\n\r\n{}")
    seed("length-and-chunked.http", 1, "POST /a HTTP/1.1\r\nHost: x\r\nTransfer-Encoding: chunked\r\n"
         "Content-Length: 5\r\n\r\n0\r\n\r\n")
    seed("bare-lf.http", 5, "GET /me HTTP/1.1\nHost: x\n\n")
    seed("space-before-colon.http", 4, "GET /me HTTP/1.1\r\nHost: x\r\nContent-Length : 5\r\n\r\nGET /")
    seed("many-fields.http", 9, "GET /me HTTP/1.1\r\n" + "".join("X-%d: a\r\n" % i for i in range(101)) + "\r\n")
    seed("chunk-too-large.http", 7, "POST /auth/login HTTP/1.1\r\nHost: x\r\nTransfer-Encoding: chunked\r\n\r\n"
         "FFFFFFFFFFFFFFFFFF\r\n")
    seed("http10.http", 8, "POST /auth/login HTTP/1.0\r\nContent-Length: 2\r\n\r\n{}")


def main():
    if CORPUS.exists():
        shutil.rmtree(CORPUS)
    zip_corpus()
    lead_corpus()
    profile_corpus()
    workspace_corpus()
    contacts_corpus()
    admin_corpus()
    artwork_corpus()
    community_corpus()
    xdiscovery_corpus()
    artist_corpus()
    pending_corpus()
    decimal_corpus()
    user_reply_corpus()
    image_corpus()
    request_corpus()
    for folder in sorted(CORPUS.iterdir()):
        print(f"{folder.relative_to(CORPUS.parent)}: {len(list(folder.iterdir()))} seeds")


if __name__ == "__main__":
    main()
