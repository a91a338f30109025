#!/usr/bin/env python3
"""Writes the seed inputs of the fuzz targets to fuzz/corpus/<target>/.

A target started from a one-byte input spends its whole run failing the first check of its
format (a ZIP that never passes the signature, a document that is never JSON); these seeds are
small well-formed inputs of each format, including the cases each reader must refuse, so that
mutation starts past those checks. The output is the same on every run; run this again after
changing it and commit the result.
"""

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


def lead_corpus():
    write("lead_file_reader", "leads.csv", LEADS_CSV)
    write("lead_file_reader", "leads-semicolon.csv", LEADS_SEMICOLON)
    write("lead_file_reader", "leads.tsv", LEADS_TSV)
    write("lead_file_reader", "leads-bom.csv", b"\xef\xbb\xbf" + LEADS_CSV.encode("utf-8"))
    write("lead_file_reader", "leads-cp1251.csv", LEADS_SEMICOLON.encode("cp1251"))
    write("lead_file_reader", "no-contact-columns.csv", "name,phone\nАнна,+7 900 000-00-00\n")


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


def main():
    if CORPUS.exists():
        shutil.rmtree(CORPUS)
    zip_corpus()
    lead_corpus()
    profile_corpus()
    workspace_corpus()
    contacts_corpus()
    user_reply_corpus()
    for folder in sorted(CORPUS.iterdir()):
        print(f"{folder.relative_to(CORPUS.parent)}: {len(list(folder.iterdir()))} seeds")


if __name__ == "__main__":
    main()
