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
    <name>DbGateDialogBox</name>
    <message>
        <source>Rename database</source>
        <translation>Переименовать базу</translation>
    </message>
    <message>
        <source>New database</source>
        <translation>Новая база</translation>
    </message>
    <message>
        <source>Name</source>
        <translation>Название</translation>
    </message>
    <message>
        <source>Cancel</source>
        <translation>Отмена</translation>
    </message>
    <message>
        <source>OK</source>
        <translation>ОК</translation>
    </message>
    <message>
        <source>Create</source>
        <translation>Создать</translation>
    </message>
    <message>
        <source>Delete local DB?</source>
        <translation>Удалить локальную БД?</translation>
    </message>
    <message>
        <source>Database %1 will be deleted from this device.</source>
        <translation>База %1 будет удалена с устройства.</translation>
    </message>
    <message>
        <source>Delete</source>
        <translation>Удалить</translation>
    </message>
    <message>
        <source>Confirm deleting from device</source>
        <translation>Подтвердить удаление с устройства</translation>
    </message>
    <message>
        <source>Confirm deleting from cloud</source>
        <translation>Подтвердить удаление из облака</translation>
    </message>
    <message>
        <source>Confirm deleting both copies</source>
        <translation>Подтвердить удаление обеих копий</translation>
    </message>
    <message>
        <source>from this device</source>
        <translation>с устройства</translation>
    </message>
    <message>
        <source>from cloud</source>
        <translation>из облака</translation>
    </message>
    <message>
        <source>Database %1 will be deleted %2.</source>
        <translation>База %1 будет удалена %2.</translation>
    </message>
    <message>
        <source> and </source>
        <translation> и </translation>
    </message>
    <message>
        <source>This action cannot be undone.</source>
        <translation>Это действие необратимо.</translation>
    </message>
    <message>
        <source>Confirm delete</source>
        <translation>Подтвердить удаление</translation>
    </message>
</context>
<context>
    <name>DbGatePage</name>
    <message>
        <source>Import DB</source>
        <translation>Импорт БД</translation>
    </message>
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
        <source>Export file must have the .bq extension</source>
        <translation>Файл экспорта должен иметь расширение .bq</translation>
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
<context>
    <name>DbGateTileCard</name>
    <message>
        <source>Export</source>
        <translation>Экспорт</translation>
    </message>
    <message>
        <source>Rename</source>
        <translation>Переименовать</translation>
    </message>
    <message>
        <source>Delete</source>
        <translation>Удалить</translation>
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
<context>
    <name>EntityGrid</name>
    <message>
        <source>No records</source>
        <translation>Нет записей</translation>
    </message>
</context>
<context>
    <name>GridCellText</name>
    <message>
        <source>Yes</source>
        <translation>Да</translation>
    </message>
    <message>
        <source>No</source>
        <translation>Нет</translation>
    </message>
    <message>
        <source>Empty</source>
        <translation>Пусто</translation>
    </message>
</context>
<context>
    <name>GridStatusRow</name>
    <message>
        <source>Records: </source>
        <translation>Записей: </translation>
    </message>
</context>
<context>
    <name>LongJobProgressDialog</name>
    <message>
        <source>Cancel</source>
        <translation>Отмена</translation>
    </message>
</context>
<context>
    <name>RelationsRefreshTexts</name>
    <message>
        <source>Refresh relations</source>
        <translation>Обновление связей</translation>
    </message>
    <message>
        <source>Comparing database contents…</source>
        <translation>Сравнение содержимого базы…</translation>
    </message>
    <message>
        <source>Refresh cancelled. Nothing was changed.</source>
        <translation>Обновление отменено. Ничего не изменено.</translation>
    </message>
    <message>
        <source>Pass %1 of at most %2: %3, %4 of %5 records</source>
        <translation>Проход %1 из не более %2: %3, %4 из %5 записей</translation>
    </message>
</context>
</TS>
