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
    <name>EntityBrowserMessages</name>
    <message>
        <source>Could not create record: </source>
        <translation>Не удалось создать запись: </translation>
    </message>
    <message>
        <source>Grid loading failed (stage: </source>
        <translation>Ошибка загрузки грида (этап: </translation>
    </message>
    <message>
        <source>Resource warning: </source>
        <translation>Предупреждение по ресурсам: </translation>
    </message>
    <message>
        <source>Resource conflict: </source>
        <translation>Конфликт ресурсов: </translation>
    </message>
    <message>
        <source>more: </source>
        <translation>еще: </translation>
    </message>
    <message>
        <source>Fill required fields: </source>
        <translation>Заполните обязательные поля: </translation>
    </message>
    <message>
        <source>Entity loading failed.</source>
        <translation>Ошибка загрузки сущности.</translation>
    </message>
    <message>
        <source>Database structure updated from cloud.</source>
        <translation>Структура БД обновлена из облака.</translation>
    </message>
    <message>
        <source>Editing is blocked by a rule.</source>
        <translation>Изменение запрещено правилом.</translation>
    </message>
    <message>
        <source>Deletion is blocked by a rule.</source>
        <translation>Удаление запрещено правилом.</translation>
    </message>
    <message>
        <source>Record is being edited on another device.</source>
        <translation>Запись редактируется на другом устройстве.</translation>
    </message>
    <message>
        <source>Database is in maintenance mode. Editing is temporarily unavailable.</source>
        <translation>База в режиме обслуживания. Редактирование временно недоступно.</translation>
    </message>
    <message>
        <source>The editing session on this device changed. Try again.</source>
        <translation>Сеанс редактирования на этом устройстве изменился. Повторите правку.</translation>
    </message>
    <message>
        <source>Record not found (possibly deleted).</source>
        <translation>Запись не найдена (возможно удалена).</translation>
    </message>
    <message>
        <source>Could not delete record: </source>
        <translation>Не удалось удалить запись: </translation>
    </message>
    <message>
        <source>Cannot delete: related records exist: </source>
        <translation>Нельзя удалить: есть связанные записи: </translation>
    </message>
    <message>
        <source>Cannot delete: resource is already used: </source>
        <translation>Нельзя удалить: ресурс уже используется: </translation>
    </message>
    <message>
        <source>Structure update received. It will be applied after editing is finished.</source>
        <translation>Обновление структуры получено. Применится после завершения редактирования.</translation>
    </message>
    <message>
        <source>Save the record first.</source>
        <translation>Сначала сохраните запись.</translation>
    </message>
</context>
</TS>
