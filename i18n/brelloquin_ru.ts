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
</TS>
