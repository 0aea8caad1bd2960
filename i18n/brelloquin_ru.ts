<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="ru_RU">
<context>
    <name>AppUpdateTexts</name>
    <message>
        <source>No appcast URL configured</source>
        <translation>Не задан адрес ленты обновлений</translation>
    </message>
    <message>
        <source>Appcast HTTP %1</source>
        <translation>Лента обновлений: HTTP %1</translation>
    </message>
    <message>
        <source>Appcast must be a JSON object</source>
        <translation>Лента обновлений должна быть объектом JSON</translation>
    </message>
    <message>
        <source>Appcast is not valid JSON</source>
        <translation>Лента обновлений не является корректным JSON</translation>
    </message>
    <message>
        <source>Appcast is not valid UTF-8</source>
        <translation>Лента обновлений не является корректным текстом UTF-8</translation>
    </message>
    <message>
        <source>Appcast request timed out</source>
        <translation>Истекло время ожидания ленты обновлений</translation>
    </message>
</context>
<context>
    <name>DbGatePage</name>
    <message>
        <source>Database</source>
        <translation>База данных</translation>
    </message>
    <message>
        <source>DB templates</source>
        <translation>Шаблоны БД</translation>
    </message>
    <message>
        <source>No databases. Create a new one or connect cloud.</source>
        <translation>Нет баз. Создайте новую или подключите облако.</translation>
    </message>
    <message>
        <source>If you used brelloquin_app and have just installed the new Brelloquin version, please open the old app, export all databases to a separate folder, and then import them in the new Brelloquin version. Unfortunately, automatic data transfer to the new Brelloquin generation is not possible because of security rules and separated disk access permissions.</source>
        <translation>Если вы пользовались brelloquin_app и только что установили новую версию Brelloquin, пожалуйста, откройте старое приложение, экспортируйте все БД в отдельную папку и после этого импортируйте их в новой версии Brelloquin. К сожалению, выполнить перенос данных автоматически в новое поколение Brelloquin невозможно по причине безопасности и разграничения прав доступа к диску.</translation>
    </message>
</context>
<context>
    <name>DbGateTexts</name>
    <message>
        <source>Database file not found: </source>
        <translation>Файл БД не найден: </translation>
    </message>
    <message>
        <source>Selected file is not recognized as a SQLite/SQLCipher database: </source>
        <translation>Выбранный файл не распознан как SQLite/SQLCipher база: </translation>
    </message>
    <message>
        <source>Checking cloud link</source>
        <translation>Проверяем связь с облаком</translation>
    </message>
    <message>
        <source>Add to Cloud</source>
        <translation>Добавить в облако</translation>
    </message>
    <message>
        <source>Download copy from cloud</source>
        <translation>Скачать копию из облака</translation>
    </message>
    <message>
        <source>Cloud error</source>
        <translation>Ошибка облака</translation>
    </message>
    <message>
        <source>Database not found in cloud</source>
        <translation>База не найдена в облаке</translation>
    </message>
    <message>
        <source>The cloud contains a different database with the same name. The link is blocked to prevent mixing data. You can safely unlink the local database.</source>
        <translation>В облаке находится другая БД с тем же именем. Связь заблокирована, чтобы не смешать данные. Локальную БД можно безопасно отвязать.</translation>
    </message>
    <message>
        <source>Cloud</source>
        <translation>Облако</translation>
    </message>
</context>
</TS>
