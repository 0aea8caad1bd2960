#pragma once

// How a database file is stored: encrypted under the application's database
// key, a plain SQLite file, or neither.
enum class DbStorageKind { encrypted, plaintext, invalid };
