<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="ru_RU">
<context>
    <name>ActionFieldExprRow</name>
    <message>
        <source>Clear</source>
        <translation>Очистить</translation>
    </message>
    <message>
        <source>Configure formula</source>
        <translation>Настроить формулу</translation>
    </message>
</context>
<context>
    <name>ActionRuleDialog</name>
    <message>
        <source>Action</source>
        <translation>Действие</translation>
    </message>
    <message>
        <source>Title</source>
        <translation>Название</translation>
    </message>
    <message>
        <source>Event</source>
        <translation>Событие</translation>
    </message>
    <message>
        <source>On create</source>
        <translation>При создании</translation>
    </message>
    <message>
        <source>On delete</source>
        <translation>При удалении</translation>
    </message>
    <message>
        <source>Action type</source>
        <translation>Тип действия</translation>
    </message>
    <message>
        <source>Create record</source>
        <translation>Создать запись</translation>
    </message>
    <message>
        <source>Delete records</source>
        <translation>Удалить записи</translation>
    </message>
    <message>
        <source>Table</source>
        <translation>Таблица</translation>
    </message>
    <message>
        <source>Add condition</source>
        <translation>Добавить условие</translation>
    </message>
    <message>
        <source>WHERE condition</source>
        <translation>Условие WHERE</translation>
    </message>
    <message>
        <source>Condition builder</source>
        <translation>Конструктор условия</translation>
    </message>
    <message>
        <source>Cancel</source>
        <translation>Отмена</translation>
    </message>
    <message>
        <source>Save</source>
        <translation>Сохранить</translation>
    </message>
</context>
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
    <name>AttachChildDialog</name>
    <message>
        <source>Select: </source>
        <translation>Выбор: </translation>
    </message>
    <message>
        <source>Search...</source>
        <translation>Поиск...</translation>
    </message>
    <message>
        <source>Cancel</source>
        <translation>Отмена</translation>
    </message>
    <message>
        <source>ID: </source>
        <translation>ID: </translation>
    </message>
</context>
<context>
    <name>BaseFilterFieldRow</name>
    <message>
        <source>Source</source>
        <translation>Источник</translation>
    </message>
    <message>
        <source>Related table</source>
        <translation>Связанная таблица</translation>
    </message>
    <message>
        <source>Current table</source>
        <translation>Текущая таблица</translation>
    </message>
    <message>
        <source>Field</source>
        <translation>Поле</translation>
    </message>
    <message>
        <source>Select field</source>
        <translation>Выберите поле</translation>
    </message>
</context>
<context>
    <name>CloudStructureEditPolicy</name>
    <message>
        <source>This database is linked to the cloud database &quot;%1&quot;. Switch on Cloud edit mode before changing its structure, so that the change reaches the other devices.</source>
        <translation>Эта база связана с облачной базой «%1». Включите режим правки облака до изменения структуры, чтобы изменение дошло до других устройств.</translation>
    </message>
</context>
<context>
    <name>ConfirmDialog</name>
    <message>
        <source>Cancel</source>
        <translation>Отмена</translation>
    </message>
</context>
<context>
    <name>BuilderDbInfo</name>
    <message>
        <source>Database</source>
        <translation>База данных</translation>
    </message>
    <message>
        <source>File</source>
        <translation>Файл</translation>
    </message>
    <message>
        <source>Database kind</source>
        <translation>Тип БД</translation>
    </message>
    <message>
        <source>Database version</source>
        <translation>Версия БД</translation>
    </message>
    <message>
        <source>Schema version</source>
        <translation>Версия схемы</translation>
    </message>
    <message>
        <source>Metadata version</source>
        <translation>Версия метаданных</translation>
    </message>
    <message>
        <source>Template UID</source>
        <translation>Template UID</translation>
    </message>
    <message>
        <source>Template Family UID</source>
        <translation>Template Family UID</translation>
    </message>
    <message>
        <source>Template version</source>
        <translation>Версия шаблона</translation>
    </message>
    <message>
        <source>Template installed</source>
        <translation>Шаблон установлен</translation>
    </message>
    <message>
        <source>Template updated</source>
        <translation>Шаблон обновлён</translation>
    </message>
    <message>
        <source>Template published from this database</source>
        <translation>Шаблон опубликован из этой БД</translation>
    </message>
    <message>
        <source>Template override</source>
        <translation>Expert Override шаблона</translation>
    </message>
    <message>
        <source>Schema fingerprint</source>
        <translation>Schema fingerprint</translation>
    </message>
    <message>
        <source>Meta fingerprint</source>
        <translation>Meta fingerprint</translation>
    </message>
    <message>
        <source>Seed fingerprint</source>
        <translation>Seed fingerprint</translation>
    </message>
    <message>
        <source>Template fingerprint</source>
        <translation>Template fingerprint</translation>
    </message>
</context>
<context>
    <name>BuilderFieldEditDialogBox</name>
    <message>
        <source>Field &quot;%1&quot; will be deleted from metadata.</source>
        <translation>Поле &quot;%1&quot; будет удалено из меты.</translation>
    </message>
    <message>
        <source>This field is used in settings.</source>
        <translation>Это поле используется в настройках.</translation>
    </message>
    <message>
        <source>Deleting this field will change or remove calendar: </source>
        <translation>Удаление данного поля повлечет изменение или удаление календаря: </translation>
    </message>
    <message>
        <source>Deleting this field will change, disable, or remove rule: </source>
        <translation>Удаление данного поля повлечет изменение, отключение или удаление правила: </translation>
    </message>
    <message>
        <source>You can cancel deletion and first adjust the calendar or rule to use another field.</source>
        <translation>Вы можете отменить удаление и сперва скорректировать календарь или правило на работу с другим полем.</translation>
    </message>
    <message>
        <source>Delete field?</source>
        <translation>Удалить поле?</translation>
    </message>
    <message>
        <source>Delete</source>
        <translation>Удалить</translation>
    </message>
</context>
<context>
    <name>BuilderFieldLabels</name>
    <message>
        <source>Text (multiline)</source>
        <translation>Текст (многострочный)</translation>
    </message>
    <message>
        <source>Number (integer)</source>
        <translation>Число (целое)</translation>
    </message>
    <message>
        <source>Number</source>
        <translation>Число</translation>
    </message>
    <message>
        <source>Yes/No</source>
        <translation>Да/Нет</translation>
    </message>
    <message>
        <source>Date</source>
        <translation>Дата</translation>
    </message>
    <message>
        <source>Date+Time</source>
        <translation>Дата+Время</translation>
    </message>
    <message>
        <source>Date+Time+TZ</source>
        <translation>Дата+Время+Пояс</translation>
    </message>
    <message>
        <source>Text</source>
        <translation>Текст</translation>
    </message>
    <message>
        <source>Calculation</source>
        <translation>Вычисление</translation>
    </message>
    <message>
        <source>Tab</source>
        <translation>Вкладка</translation>
    </message>
    <message>
        <source>Divider</source>
        <translation>Разделитель</translation>
    </message>
    <message>
        <source>Button</source>
        <translation>Кнопка</translation>
    </message>
</context>
<context>
    <name>BuilderFieldsDialogBox</name>
    <message>
        <source>Display fields for collection</source>
        <translation>Отображаемые поля для коллекции</translation>
    </message>
</context>
<context>
    <name>BuilderFieldsTab</name>
    <message>
        <source>Create a table to add fields.</source>
        <translation>Создайте таблицу, чтобы добавить поля.</translation>
    </message>
    <message>
        <source>Search fields</source>
        <translation>Поля поиска</translation>
    </message>
    <message>
        <source>Collections</source>
        <translation>Коллекции</translation>
    </message>
    <message>
        <source>Fields</source>
        <translation>Поля</translation>
    </message>
    <message>
        <source>Auto</source>
        <translation>Авто</translation>
    </message>
    <message>
        <source>from </source>
        <translation>из </translation>
    </message>
    <message>
        <source>) • fields: </source>
        <translation>) • поля: </translation>
    </message>
    <message>
        <source>Rename collection</source>
        <translation>Переименовать коллекцию</translation>
    </message>
    <message>
        <source>Display fields for collection</source>
        <translation>Отображаемые поля для коллекции</translation>
    </message>
    <message>
        <source>Edit</source>
        <translation>Редактировать</translation>
    </message>
    <message>
        <source>Delete</source>
        <translation>Удалить</translation>
    </message>
</context>
<context>
    <name>BuilderPage</name>
    <message>
        <source>Tables</source>
        <translation>Таблицы</translation>
    </message>
    <message>
        <source>Calendars</source>
        <translation>Календари</translation>
    </message>
    <message>
        <source>Resources</source>
        <translation>Ресурсы</translation>
    </message>
    <message>
        <source>New table</source>
        <translation>Новая таблица</translation>
    </message>
    <message>
        <source>New database</source>
        <translation>Новая база</translation>
    </message>
    <message>
        <source>Fields</source>
        <translation>Поля</translation>
    </message>
    <message>
        <source>Relations</source>
        <translation>Связи</translation>
    </message>
    <message>
        <source>Rules</source>
        <translation>Правила</translation>
    </message>
    <message>
        <source>Edit</source>
        <translation>Редактировать</translation>
    </message>
    <message>
        <source>Delete</source>
        <translation>Удалить</translation>
    </message>
    <message>
        <source>Clean metadata</source>
        <translation>Очистить мету</translation>
    </message>
    <message>
        <source>Current table: %1</source>
        <translation>Текущая таблица: %1</translation>
    </message>
    <message>
        <source>Publish template</source>
        <translation>Публикация шаблона</translation>
    </message>
    <message>
        <source>Cloud edit mode</source>
        <translation>Режим правки облака</translation>
    </message>
</context>
<context>
    <name>BuilderPageDialogBox</name>
    <message>
        <source>Table &quot;%1&quot; will be deleted permanently.</source>
        <translation>Таблица &quot;%1&quot; будет удалена без восстановления.</translation>
    </message>
    <message>
        <source>This table is used in settings.</source>
        <translation>Эта таблица используется в настройках.</translation>
    </message>
    <message>
        <source>Deleting this table will remove sources from calendars: %1.</source>
        <translation>Удаление таблицы удалит источники в календарях: %1.</translation>
    </message>
    <message>
        <source>Deleting this table will remove or change resource rules: %1.</source>
        <translation>Удаление таблицы удалит или изменит ресурсные правила: %1.</translation>
    </message>
    <message>
        <source>You can cancel deletion and first adjust the calendar or rule to use another table.</source>
        <translation>Вы можете отменить удаление и сперва скорректировать календарь или правило на работу с другой таблицей.</translation>
    </message>
    <message>
        <source>Delete table?</source>
        <translation>Удалить таблицу?</translation>
    </message>
    <message>
        <source>Delete</source>
        <translation>Удалить</translation>
    </message>
    <message>
        <source>Clean metadata?</source>
        <translation>Очистить мету?</translation>
    </message>
    <message>
        <source>Metadata for table &quot;%1&quot; will be recreated from real columns.</source>
        <translation>Мета таблицы &quot;%1&quot; будет пересоздана по реальным колонкам.</translation>
    </message>
    <message>
        <source>Clear</source>
        <translation>Очистить</translation>
    </message>
</context>
<context>
    <name>BuilderRelationOps</name>
    <message>
        <source>Field %1 already exists in %2</source>
        <translation>Поле %1 уже существует в %2</translation>
    </message>
</context>
<context>
    <name>BuilderRelationsTab</name>
    <message>
        <source>Create at least two tables for relations.</source>
        <translation>Создайте минимум две таблицы для связей.</translation>
    </message>
    <message>
        <source>Relations</source>
        <translation>Связи</translation>
    </message>
    <message>
        <source>Create relation</source>
        <translation>Создать связь</translation>
    </message>
    <message>
        <source>A relation creates a lookup in the child table and a collection in the parent table.</source>
        <translation>Связь создаёт lookup в дочерней таблице и коллекцию в родительской.</translation>
    </message>
</context>
<context>
    <name>BuilderRulesDialogBox</name>
    <message>
        <source>Delete rule?</source>
        <translation>Удалить правило?</translation>
    </message>
    <message>
        <source>The rule will be deleted.</source>
        <translation>Правило будет удалено.</translation>
    </message>
    <message>
        <source>Delete</source>
        <translation>Удалить</translation>
    </message>
    <message>
        <source>Delete action?</source>
        <translation>Удалить действие?</translation>
    </message>
    <message>
        <source>The action will be deleted.</source>
        <translation>Действие будет удалено.</translation>
    </message>
    <message>
        <source>Delete button?</source>
        <translation>Удалить кнопку?</translation>
    </message>
    <message>
        <source>Button &quot;%1&quot; will be deleted.</source>
        <translation>Кнопка &quot;%1&quot; будет удалена.</translation>
    </message>
</context>
<context>
    <name>BuilderRulesTab</name>
    <message>
        <source>Block edit: </source>
        <translation>Запрет изменения: </translation>
    </message>
    <message>
        <source>Block field edit</source>
        <translation>Запрет изменения поля</translation>
    </message>
    <message>
        <source>Block record edit (except: </source>
        <translation>Запрет изменения записи (кроме: </translation>
    </message>
    <message>
        <source>Block record edit</source>
        <translation>Запрет изменения записи</translation>
    </message>
    <message>
        <source>Block record delete</source>
        <translation>Запрет удаления записи</translation>
    </message>
    <message>
        <source>Rule</source>
        <translation>Правило</translation>
    </message>
    <message>
        <source>Exceptions: </source>
        <translation>Исключения: </translation>
    </message>
    <message>
        <source>Message: </source>
        <translation>Сообщение: </translation>
    </message>
    <message>
        <source>Create</source>
        <comment>action event</comment>
        <translation>Создание</translation>
    </message>
    <message>
        <source>Delete</source>
        <comment>action event</comment>
        <translation>Удаление</translation>
    </message>
    <message>
        <source>Delete records</source>
        <translation>Удалить записи</translation>
    </message>
    <message>
        <source>Create record</source>
        <translation>Создать запись</translation>
    </message>
    <message>
        <source>The stored steps cannot be read</source>
        <translation>Сохранённые шаги не удаётся прочитать</translation>
    </message>
    <message>
        <source>Edit</source>
        <translation>Редактировать</translation>
    </message>
    <message>
        <source>Delete</source>
        <translation>Удалить</translation>
    </message>
    <message>
        <source>Create a table to add rules.</source>
        <translation>Создайте таблицу, чтобы добавить правила.</translation>
    </message>
    <message>
        <source>Access rules: </source>
        <translation>Правила доступа: </translation>
    </message>
    <message>
        <source>Add rule</source>
        <translation>Добавить правило</translation>
    </message>
    <message>
        <source>No rules yet.</source>
        <translation>Правил пока нет.</translation>
    </message>
    <message>
        <source>Actions on create/delete</source>
        <translation>Действия при создании/удалении</translation>
    </message>
    <message>
        <source>Add action</source>
        <translation>Добавить действие</translation>
    </message>
    <message>
        <source>No actions yet.</source>
        <translation>Действий пока нет.</translation>
    </message>
</context>
<context>
    <name>BulkUpdateTexts</name>
    <message>
        <source>Bulk update data</source>
        <translation>Массовое обновление данных</translation>
    </message>
    <message>
        <source>Table: %1. All visible records in the current selection will be updated.</source>
        <translation>Таблица: %1. Обновятся все видимые записи текущей выборки.</translation>
    </message>
    <message>
        <source>Selected: %1</source>
        <translation>Отобрано: %1</translation>
    </message>
    <message>
        <source>The table's records are still loading. Try again once they are shown.</source>
        <translation>Записи таблицы ещё загружаются. Повторите, когда они появятся.</translation>
    </message>
    <message>
        <source>What to change</source>
        <translation>Что изменить</translation>
    </message>
    <message>
        <source>Selection preview</source>
        <translation>Предпросмотр выборки</translation>
    </message>
    <message>
        <source>Change</source>
        <translation>Изменение</translation>
    </message>
    <message>
        <source>Do not change</source>
        <translation>Не изменять</translation>
    </message>
    <message>
        <source>Constant value</source>
        <translation>Постоянное значение</translation>
    </message>
    <message>
        <source>Computed value</source>
        <translation>Вычисленное значение</translation>
    </message>
    <message>
        <source>Clear</source>
        <translation>Очистить</translation>
    </message>
    <message>
        <source>Value</source>
        <translation>Значение</translation>
    </message>
    <message>
        <source>Value ID</source>
        <translation>ID значения</translation>
    </message>
    <message>
        <source>Enter related record ID</source>
        <translation>Введите ID связанной записи</translation>
    </message>
    <message>
        <source>No</source>
        <translation>Нет</translation>
    </message>
    <message>
        <source>Yes</source>
        <translation>Да</translation>
    </message>
    <message>
        <source>SQL expression</source>
        <translation>SQL-выражение</translation>
    </message>
    <message>
        <source>or</source>
        <translation>или</translation>
    </message>
    <message>
        <source>The expression is executed for each row in UPDATE. You can reference columns of the current table.</source>
        <translation>Выражение исполняется для каждой строки в UPDATE. Можно ссылаться на колонки текущей таблицы.</translation>
    </message>
    <message>
        <source>The field will be cleared: value will become NULL.</source>
        <translation>Поле будет очищено: значение станет NULL.</translation>
    </message>
    <message>
        <source>Expected integer</source>
        <translation>Ожидается целое число</translation>
    </message>
    <message>
        <source>Expected number</source>
        <translation>Ожидается число</translation>
    </message>
    <message>
        <source>Enter SQL expression</source>
        <translation>Введите SQL-выражение</translation>
    </message>
    <message>
        <source>Current selection is empty.</source>
        <translation>Текущая выборка пуста.</translation>
    </message>
    <message>
        <source>Current and new values are shown for the first %1 records.</source>
        <translation>Показаны текущие и новые значения для первых %1 записей.</translation>
    </message>
    <message>
        <source>First %1 records of %2 are shown.</source>
        <translation>Показаны первые %1 записей из %2.</translation>
    </message>
    <message>
        <source>First choose fields to change.</source>
        <translation>Сначала выберите поля для изменения.</translation>
    </message>
    <message>
        <source>Changes are not calculated yet. Press Preview.</source>
        <translation>Изменения ещё не просчитаны. Нажмите Preview.</translation>
    </message>
    <message>
        <source>Preview is calculated from sample rows of this selection.</source>
        <translation>Preview рассчитан по sample-строкам этой выборки.</translation>
    </message>
    <message>
        <source>No rows for preview</source>
        <translation>Нет строк для предпросмотра</translation>
    </message>
    <message>
        <source>Preview calculation failed: %1</source>
        <translation>Ошибка расчёта preview: %1</translation>
    </message>
    <message>
        <source>Fields will be changed: %1</source>
        <translation>Будут изменены поля: %1</translation>
    </message>
    <message>
        <source>No changes selected.</source>
        <translation>Не выбрано ни одного изменения.</translation>
    </message>
    <message>
        <source>Cancel</source>
        <translation>Отмена</translation>
    </message>
    <message>
        <source>Update</source>
        <translation>Обновить</translation>
    </message>
    <message>
        <source>Confirm update</source>
        <translation>Подтвердите обновление</translation>
    </message>
    <message>
        <source>Update %1 records in table &quot;%2&quot;?</source>
        <translation>Изменить %1 записей в таблице &quot;%2&quot;?</translation>
    </message>
    <message>
        <source>Updated %1 records.</source>
        <translation>Обновлено %1 записей.</translation>
    </message>
    <message>
        <source>Updated %1 of %2. Blocked by rules: %3.</source>
        <translation>Обновлено %1 из %2. Заблокировано правилами: %3.</translation>
    </message>
    <message>
        <source>Bulk update failed: %1</source>
        <translation>Ошибка массового обновления: %1</translation>
    </message>
    <message>
        <source>Invalid SQL expression: %1</source>
        <translation>Неверное SQL-выражение: %1</translation>
    </message>
    <message>
        <source>Updating records: %1 of %2</source>
        <translation>Обновление записей: %1 из %2</translation>
    </message>
    <message>
        <source>Bulk update cancelled: nothing was changed.</source>
        <translation>Массовое обновление отменено: ничего не изменено.</translation>
    </message>
</context>
<context>
    <name>CalendarBuilderController</name>
    <message>
        <source>Database is not open.</source>
        <translation>База данных не открыта.</translation>
    </message>
    <message>
        <source>Calendar change failed: </source>
        <translation>Не удалось изменить календарь: </translation>
    </message>
    <message>
        <source>The calendar's index could not be built: </source>
        <translation>Не удалось построить индекс календаря: </translation>
    </message>
</context>
<context>
    <name>CalendarBuilderPage</name>
    <message>
        <source>Back</source>
        <translation>Назад</translation>
    </message>
    <message>
        <source>Calendars</source>
        <translation>Календари</translation>
    </message>
    <message>
        <source>New calendar</source>
        <translation>Новый календарь</translation>
    </message>
    <message>
        <source>Name</source>
        <translation>Название</translation>
    </message>
    <message>
        <source>Calendar</source>
        <translation>Календарь</translation>
    </message>
    <message>
        <source>Rename calendar</source>
        <translation>Переименовать календарь</translation>
    </message>
    <message>
        <source>Create the first calendar.</source>
        <translation>Создайте первый календарь.</translation>
    </message>
    <message>
        <source>The table of this source no longer exists.</source>
        <translation>Таблица этого источника больше не существует.</translation>
    </message>
</context>
<context>
    <name>CalendarBuilderTexts</name>
    <message>
        <source>Day</source>
        <translation>День</translation>
    </message>
    <message>
        <source>Work day</source>
        <translation>Рабочий день</translation>
    </message>
    <message>
        <source>Week</source>
        <translation>Неделя</translation>
    </message>
    <message>
        <source>Work week</source>
        <translation>Рабочая неделя</translation>
    </message>
    <message>
        <source>Month</source>
        <translation>Месяц</translation>
    </message>
    <message>
        <source>Timeline</source>
        <translation>Лента</translation>
    </message>
    <message>
        <source>Resource day</source>
        <translation>День по ресурсам</translation>
    </message>
    <message>
        <source>Resource timeline</source>
        <translation>Лента по ресурсам</translation>
    </message>
    <message>
        <source>Shift</source>
        <translation>Смена</translation>
    </message>
    <message>
        <source>Days as columns, time downward</source>
        <translation>Дни колонками, время вниз</translation>
    </message>
    <message>
        <source>Agenda by day</source>
        <translation>Список по дням</translation>
    </message>
    <message>
        <source>Compact day cards</source>
        <translation>Компактные карточки дней</translation>
    </message>
    <message>
        <source>Auto by region</source>
        <translation>Авто по региону</translation>
    </message>
    <message>
        <source>Monday</source>
        <translation>Понедельник</translation>
    </message>
    <message>
        <source>Sunday</source>
        <translation>Воскресенье</translation>
    </message>
    <message>
        <source>Month grid</source>
        <translation>Сетка месяца</translation>
    </message>
    <message>
        <source>Monthly agenda</source>
        <translation>Список событий месяца</translation>
    </message>
    <message>
        <source>Compact heatmap</source>
        <translation>Компактная тепловая карта</translation>
    </message>
    <message>
        <source>12 month cards</source>
        <translation>12 месяцев карточками</translation>
    </message>
    <message>
        <source>Yearly agenda</source>
        <translation>Список событий года</translation>
    </message>
    <message>
        <source>Activity map</source>
        <translation>Карта активности</translation>
    </message>
    <message>
        <source>%1 minutes</source>
        <translation>%1 минут</translation>
    </message>
    <message>
        <source>Start: %1</source>
        <translation>Начало: %1</translation>
    </message>
    <message>
        <source>end: %1</source>
        <translation>конец: %1</translation>
    </message>
    <message>
        <source>duration: %1</source>
        <translation>длительность: %1</translation>
    </message>
    <message>
        <source>success: %1</source>
        <translation>успех: %1</translation>
    </message>
    <message>
        <source>%1 sources, %2 min step</source>
        <translation>%1 источн., шаг %2 мин.</translation>
    </message>
    <message>
        <source>1 source, %1 min step</source>
        <translation>1 источник, шаг %1 мин.</translation>
    </message>
</context>
<context>
    <name>CalendarDetails</name>
    <message>
        <source>Records</source>
        <translation>Записи</translation>
    </message>
    <message>
        <source>Layout</source>
        <translation>Отображение</translation>
    </message>
    <message>
        <source>Configure</source>
        <translation>Настроить</translation>
    </message>
    <message>
        <source>Displayed records</source>
        <translation>Отображаемые записи</translation>
    </message>
    <message>
        <source>Displayed records are not configured.</source>
        <translation>Отображаемые записи не настроены.</translation>
    </message>
    <message>
        <source>Source actions</source>
        <translation>Действия с источником</translation>
    </message>
    <message>
        <source>Edit</source>
        <translation>Изменить</translation>
    </message>
    <message>
        <source>Delete</source>
        <translation>Удалить</translation>
    </message>
</context>
<context>
    <name>CalendarDialogFrame</name>
    <message>
        <source>Cancel</source>
        <translation>Отмена</translation>
    </message>
    <message>
        <source>Delete calendar</source>
        <translation>Удалить календарь</translation>
    </message>
    <message>
        <source>Calendar &quot;%1&quot; will be deleted.</source>
        <translation>Календарь &quot;%1&quot; будет удален.</translation>
    </message>
    <message>
        <source>Delete</source>
        <translation>Удалить</translation>
    </message>
</context>
<context>
    <name>CalendarGridTexts</name>
    <message>
        <source>Before workday</source>
        <translation>До рабочего времени</translation>
    </message>
    <message>
        <source>After workday</source>
        <translation>После рабочего времени</translation>
    </message>
    <message>
        <source>Before</source>
        <translation>До</translation>
    </message>
    <message>
        <source>After</source>
        <translation>После</translation>
    </message>
    <message>
        <source>Time</source>
        <translation>Время</translation>
    </message>
    <message>
        <source>No events</source>
        <translation>Нет событий</translation>
    </message>
    <message>
        <source>Create record</source>
        <translation>Создать запись</translation>
    </message>
    <message>
        <source>Unassigned</source>
        <translation>Без ресурса</translation>
    </message>
</context>
<context>
    <name>CalendarViewList</name>
    <message>
        <source>Calendar actions</source>
        <translation>Действия с календарём</translation>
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
    <name>CalendarViewTexts</name>
    <message>
        <source>Day</source>
        <translation>День</translation>
    </message>
    <message>
        <source>Week</source>
        <translation>Неделя</translation>
    </message>
    <message>
        <source>Month</source>
        <translation>Месяц</translation>
    </message>
    <message>
        <source>Year</source>
        <translation>Год</translation>
    </message>
    <message>
        <source>Grid</source>
        <translation>Сетка</translation>
    </message>
    <message>
        <source>Resources</source>
        <translation>Ресурсы</translation>
    </message>
    <message>
        <source>Regular day</source>
        <translation>Обычный день</translation>
    </message>
    <message>
        <source>Previous period</source>
        <translation>Предыдущий период</translation>
    </message>
    <message>
        <source>Next period</source>
        <translation>Следующий период</translation>
    </message>
    <message>
        <source>Refresh</source>
        <translation>Обновить</translation>
    </message>
    <message>
        <source>View</source>
        <translation>Вид</translation>
    </message>
    <message>
        <source>Calendar</source>
        <translation>Календарь</translation>
    </message>
    <message>
        <source>Calendar failed to load: %1</source>
        <translation>Календарь не загружен: %1</translation>
    </message>
    <message>
        <source>Calendars are not configured. Open Builder -&gt; Calendars.</source>
        <translation>Календари не настроены. Откройте Builder -&gt; Календари.</translation>
    </message>
    <message>
        <source>%1 events</source>
        <translation>%1 событий</translation>
    </message>
    <message numerus="yes">
        <source>%n source</source>
        <translation>
            <numerusform>%n источник</numerusform>
            <numerusform>%n источника</numerusform>
            <numerusform>%n источников</numerusform>
        </translation>
    </message>
    <message numerus="yes">
        <source>%n sources</source>
        <translation>
            <numerusform>%n источник</numerusform>
            <numerusform>%n источника</numerusform>
            <numerusform>%n источников</numerusform>
        </translation>
    </message>
</context>
<context>
    <name>CloudDetailsDialog</name>
    <message>
        <source>Set aside</source>
        <translation>Отложить</translation>
    </message>
    <message>
        <source>The cloud database is larger than the account&apos;s storage allows, so this device could not download its new structure; editing is paused. The next sync tries again once the account&apos;s storage has room for it.</source>
        <translation>Облачная БД больше, чем позволяет хранилище учетной записи, поэтому устройство не смогло скачать её новую структуру; редактирование приостановлено. Следующая синхронизация повторит попытку, когда в хранилище учетной записи хватит места.</translation>
    </message>
    <message>
        <source>Changes received from the cloud could not be written to this database; every sync tries them again. Change the record the detail names so that they fit, or set them aside.</source>
        <translation>Изменения, полученные из облака, не удалось записать в эту БД; каждая синхронизация пробует их снова. Измените запись, указанную в детали, чтобы они подошли, или отложите их.</translation>
    </message>
    <message>
        <source>Cloud: details</source>
        <translation>Облако: детали</translation>
    </message>
    <message>
        <source>Dismiss copies</source>
        <translation>Скрыть копии</translation>
    </message>
    <message>
        <source>Copies of this database kept by Resolve, with the changes that no longer fit the cloud's structure:</source>
        <translation>Копии этой базы, сохранённые при исправлении, с изменениями, которые больше не подходят к структуре облака:</translation>
    </message>
    <message>
        <source>Resolve</source>
        <translation>Исправить</translation>
    </message>
    <message>
        <source>Show sync_log</source>
        <translation>Показать sync_log</translation>
    </message>
    <message>
        <source>Copy text</source>
        <translation>Скопировать текст</translation>
    </message>
    <message>
        <source>No detailed information</source>
        <translation>Нет детальной информации</translation>
    </message>
    <message>
        <source>Error text copied</source>
        <translation>Текст ошибки скопирован</translation>
    </message>
    <message>
        <source>The cloud database's structure has changed while changes made on this device wait to be sent; editing is paused. Resolve sends the changes that still fit the new structure, keeps a copy of this database next to it for the others, and then updates the database from the cloud.</source>
        <translation>Структура облачной БД изменилась, пока изменения этого устройства ждали отправки; редактирование приостановлено. «Исправить» отправит изменения, которые подходят к новой структуре, сохранит рядом с базой её копию для остальных и затем обновит базу из облака.</translation>
    </message>
</context>
<context>
    <name>CloudDialogHeader</name>
    <message>
        <source>Close</source>
        <translation>Закрыть</translation>
    </message>
</context>
<context>
    <name>EntityBrowserPage</name>
    <message>
        <source>Discard the new record?</source>
        <translation>Не сохранять новую запись?</translation>
    </message>
    <message>
        <source>What you typed into this new record is not stored yet. Fill in the fields it still needs to keep it, or discard it.</source>
        <translation>Введённое в эту новую запись ещё не сохранено. Заполните недостающие поля, чтобы сохранить её, или закройте её без сохранения.</translation>
    </message>
    <message>
        <source>Discard</source>
        <translation>Не сохранять</translation>
    </message>
</context>
<context>
    <name>FormEditController</name>
    <message>
        <source>Another device is editing this record. What you typed is kept here; save it once the record is free.</source>
        <translation>Эту запись редактируют на другом устройстве. Введённое вами сохранено здесь; сохраните его, когда запись освободится.</translation>
    </message>
    <message>
        <source>What you typed earlier in this record and could not save is shown again: press Enter or leave the field to save it.</source>
        <translation>Введённое ранее в этой записи и не сохранённое снова показано: нажмите Enter или покиньте поле, чтобы сохранить.</translation>
    </message>
    <message>
        <source>Editing of this database is paused for a cloud update.</source>
        <translation>Правка этой базы приостановлена на время обновления в облаке.</translation>
    </message>
    <message>
        <source>Editing of this database is paused for a cloud update. What you typed is kept here; save it once editing resumes.</source>
        <translation>Правка этой базы приостановлена на время обновления в облаке. Введённое вами остаётся здесь; сохраните его, когда правка возобновится.</translation>
    </message>
    <message>
        <source>The record can be edited again. What you typed is still in the form: press Enter or leave the field to save it.</source>
        <translation>Запись снова можно править. Введённое вами осталось в форме: нажмите Enter или покиньте поле, чтобы сохранить.</translation>
    </message>
    <message>
        <source>What you typed in the record you left could not be saved and is kept: open that record again to save it.</source>
        <translation>Введённое в покинутой записи пока не сохранено, но не потеряно: откройте эту запись снова, чтобы сохранить его.</translation>
    </message>
</context>
<context>
    <name>StoredSqlStopped</name>
    <message>
        <source>Stored SQL needed more than %1 MB of memory and was stopped: %2</source>
        <translation>Сохранённому SQL понадобилось больше %1 МБ памяти, и он был остановлен: %2</translation>
    </message>
    <message>
        <source>Stored SQL ran longer than %1 s and was stopped: %2</source>
        <translation>Сохранённый SQL выполнялся дольше %1 с и был остановлен: %2</translation>
    </message>
</context>
<context>
    <name>SqliteIntegrityCheck</name>
    <message>
        <source>The new database file failed its integrity check: </source>
        <translation>Новый файл базы не прошёл проверку целостности: </translation>
    </message>
</context>
<context>
    <name>CloudDumpDatabaseCreator</name>
    <message>
        <source>Dump validation failed: </source>
        <translation>Валидация дампа не пройдена: </translation>
    </message>
    <message>
        <source>Upload validation failed: </source>
        <translation>Валидация загрузки не пройдена: </translation>
    </message>
</context>
<context>
    <name>CloudHttpClient</name>
    <message>
        <source>The API address must start with https://.</source>
        <translation>Адрес API должен начинаться с https://.</translation>
    </message>
    <message>
        <source>Server response timeout</source>
        <translation>Таймаут ответа сервера</translation>
    </message>
    <message>
        <source>Server response too large</source>
        <translation>Ответ сервера слишком большой</translation>
    </message>
</context>
<context>
    <name>CloudKeptChangesDialog</name>
    <message>
        <source>Cloud: details</source>
        <translation>Облако: детали</translation>
    </message>
    <message>
        <source>Cancel</source>
        <translation>Отмена</translation>
    </message>
    <message>
        <source>Set aside</source>
        <translation>Отложить</translation>
    </message>
    <message>
        <source>Some changes received from the cloud could not be written to this database: its data refuses them (for example, another record here already has the same unique value). Every sync tries them again, and a newer change of the same record from the cloud is merged into them. Changing the record named in the details so that the cloud&apos;s values fit lets them in.</source>
        <translation>Часть изменений, полученных из облака, не удалось записать в эту БД: её данные их не принимают (например, другая запись здесь уже имеет то же уникальное значение). Каждая синхронизация пробует их снова, а более новое изменение той же записи из облака объединяется с ними. Если изменить запись, указанную в деталях, так, чтобы значения из облака подошли, они будут записаны.</translation>
    </message>
    <message>
        <source>Set aside: this device stops trying these changes; they are kept in the database for reference. Until those records change again in the cloud, this database may differ from the cloud for them.</source>
        <translation>«Отложить»: устройство перестаёт пробовать эти изменения; они сохраняются в БД для справки. Пока эти записи снова не изменятся в облаке, эта БД может отличаться от облака в них.</translation>
    </message>
</context>
<context>
    <name>CloudRelinkDialog</name>
    <message>
        <source>Cloud: details</source>
        <translation>Облако: детали</translation>
    </message>
    <message>
        <source>Cancel</source>
        <translation>Отмена</translation>
    </message>
    <message>
        <source>Open database list</source>
        <translation>Открыть список БД</translation>
    </message>
    <message>
        <source>The cloud link needs to be restored.

Open the database list, click the cloud icon next to this database and choose Unlink. The local database and its pending changes will remain on this device; the cloud copy will not be deleted.

If the cloud database is available, download it as a separate local copy and check its contents.

Alternatively, you can publish the unlinked local database as a new cloud copy. This creates another cloud database; it does not replace the existing one.</source>
        <translation>Связь с облачной БД требует восстановления.

Откройте список БД, нажмите значок облака у этой базы и выберите «Отвязать». Локальная БД и неподтверждённые изменения останутся на устройстве; облачная копия удалена не будет.

Если облачная БД доступна, скачайте её как отдельную локальную копию и проверьте содержимое.

Другой вариант — выгрузить отвязанную локальную БД как новую облачную копию. Будет создана другая облачная БД, без замены существующей.</translation>
    </message>
    <message>
        <source>Unconfirmed local changes: %1. They will remain in the log after unlinking.</source>
        <translation>Неподтвержденных локальных изменений: %1. Они останутся в журнале после отвязки.</translation>
    </message>
</context>
<context>
    <name>CloudSchemaResolveDialog</name>
    <message>
        <source>Cloud: details</source>
        <translation>Облако: детали</translation>
    </message>
    <message>
        <source>Cancel</source>
        <translation>Отмена</translation>
    </message>
    <message>
        <source>Send and update</source>
        <translation>Отправить и обновить</translation>
    </message>
    <message>
        <source>The structure of the cloud database has changed, and this device still has changes made for the old structure. Until they are dealt with, editing is paused and the database is not updated.</source>
        <translation>Структура облачной БД изменилась, а на этом устройстве остались изменения, сделанные для прежней структуры. Пока они не обработаны, редактирование приостановлено и база не обновляется.</translation>
    </message>
    <message>
        <source>Send and update: the waiting changes that still fit the new structure are sent to the cloud. If some of them no longer fit, a copy of this database with all of them is saved next to it first, so nothing is lost. Then the database is updated from the cloud.</source>
        <translation>«Отправить и обновить»: ожидающие изменения, которые подходят к новой структуре, отправляются в облако. Если часть из них уже не подходит, сначала рядом с базой сохраняется её копия со всеми изменениями, так что ничего не теряется. Затем база обновляется из облака.</translation>
    </message>
</context>
<context>
    <name>CloudServerChangeDialog</name>
    <message>
        <source>Change cloud server?</source>
        <translation>Сменить сервер облака?</translation>
    </message>
    <message>
        <source>Changing the server does not migrate cloud data automatically.</source>
        <translation>Смена сервера не переносит облачные данные автоматически.</translation>
    </message>
    <message>
        <source>Accounts and cloud databases on the RU and EU servers are independent of each other. If data has already been uploaded to cloud, first complete full sync, then switch the server/API on every device and upload the database to cloud again.</source>
        <translation>Аккаунты и облачные БД на серверах RU и EU независимы друг от друга. Если данные уже были загружены в облако, сначала выполните полную синхронизацию, затем переключите сервер/API на всех устройствах и загрузите БД в облако заново.</translation>
    </message>
    <message>
        <source>New API: </source>
        <translation>Новый API: </translation>
    </message>
    <message>
        <source>I understand that data is not migrated automatically and I am ready to change the server.</source>
        <translation>Я понимаю, что данные не переносятся автоматически, и готов сменить сервер.</translation>
    </message>
    <message>
        <source>Open guide</source>
        <translation>Открыть инструкцию</translation>
    </message>
    <message>
        <source>Cancel</source>
        <translation>Отмена</translation>
    </message>
    <message>
        <source>Change server</source>
        <translation>Сменить сервер</translation>
    </message>
    <message>
        <source>1. Complete full sync on every device in the old region.</source>
        <translation>1. На каждом устройстве выполните полную синхронизацию в старом регионе.</translation>
    </message>
    <message>
        <source>2. Make sure there are no unsynced changes.</source>
        <translation>2. Убедитесь, что нет несинхронизированных изменений.</translation>
    </message>
    <message>
        <source>3. Select the new server/API on every device.</source>
        <translation>3. Выберите новый сервер/API на всех устройствах.</translation>
    </message>
    <message>
        <source>4. Upload the required databases to the new region from the main device.</source>
        <translation>4. На главном устройстве загрузите нужные БД в облако нового региона.</translation>
    </message>
    <message>
        <source>5. Download the databases from the new region on the remaining devices.</source>
        <translation>5. На остальных устройствах скачайте БД из облака нового региона.</translation>
    </message>
    <message>
        <source>Migration instructions</source>
        <translation>Инструкция переноса</translation>
    </message>
    <message>
        <source>Got it</source>
        <translation>Понятно</translation>
    </message>
</context>
<context>
    <name>CloudSyncBadge</name>
    <message>
        <source>no DNS</source>
        <translation>нет DNS</translation>
    </message>
    <message>
        <source>network timeout</source>
        <translation>таймаут сети</translation>
    </message>
    <message>
        <source>connection refused</source>
        <translation>соединение отклонено</translation>
    </message>
    <message>
        <source>no network</source>
        <translation>нет сети</translation>
    </message>
    <message>
        <source>API error</source>
        <translation>ошибка API</translation>
    </message>
    <message>
        <source>authorization error</source>
        <translation>ошибка авторизации</translation>
    </message>
    <message>
        <source>cloud DB is not linked</source>
        <translation>облачная БД не связана</translation>
    </message>
    <message>
        <source>checksum mismatch</source>
        <translation>контрольная сумма не совпала</translation>
    </message>
    <message>
        <source>cloud database is missing</source>
        <translation>облачная БД отсутствует</translation>
    </message>
    <message>
        <source>cloud database was recreated</source>
        <translation>облачная БД была пересоздана</translation>
    </message>
    <message>
        <source>local cursor is incompatible with the cloud database</source>
        <translation>локальный курсор несовместим с облачной БД</translation>
    </message>
    <message>
        <source>some changes are waiting to be retried</source>
        <translation>часть изменений ожидает повторной отправки</translation>
    </message>
    <message>
        <source>the server rejected some changes</source>
        <translation>сервер отклонил часть изменений</translation>
    </message>
    <message>
        <source>the cloud database is larger than the account&apos;s storage allows</source>
        <translation>облачная БД больше, чем позволяет хранилище учетной записи</translation>
    </message>
    <message>
        <source>Cloud: sync active</source>
        <translation>Облако: синхронизация выполняется</translation>
    </message>
    <message>
        <source>Cloud: sync active, %1 queued</source>
        <translation>Облако: синхронизация активна, в очереди %1</translation>
    </message>
    <message>
        <source>Cloud: offline, waiting for connection</source>
        <translation>Облако: офлайн, ожидаем связь</translation>
    </message>
    <message>
        <source>Cloud: offline, %1 queued</source>
        <translation>Облако: офлайн, в очереди %1</translation>
    </message>
    <message>
        <source>Cloud: maintenance</source>
        <translation>Облако: обслуживание</translation>
    </message>
    <message>
        <source>Cloud: sync is not running</source>
        <translation>Облако: синхронизация не выполняется</translation>
    </message>
    <message>
        <source>Cloud: sync is not running (%1)</source>
        <translation>Облако: синхронизация не выполняется (%1)</translation>
    </message>
    <message>
        <source>the server's reply is too large</source>
        <translation>ответ сервера слишком велик</translation>
    </message>
</context>
<context>
    <name>CodePanel</name>
    <message>
        <source>Code</source>
        <translation>Код</translation>
    </message>
</context>
<context>
    <name>CsvImportTexts</name>
    <message>
        <source>CSV</source>
        <translation>CSV</translation>
    </message>
    <message>
        <source>CSV is empty.</source>
        <translation>CSV пустой.</translation>
    </message>
    <message>
        <source>Header row not found.</source>
        <translation>Не найдена строка заголовков.</translation>
    </message>
    <message>
        <source>The file is not UTF-8 text (byte %1). Save it as CSV UTF-8 and import it again.</source>
        <translation>Файл не в кодировке UTF-8 (байт %1). Сохраните его как CSV UTF-8 и импортируйте снова.</translation>
    </message>
    <message>
        <source>Import failed: </source>
        <translation>Импорт не выполнен: </translation>
    </message>
    <message>
        <source>Line %1: a cell is larger than %2 KB. The file was not imported.</source>
        <translation>Строка %1: ячейка больше %2 КБ. Файл не импортирован.</translation>
    </message>
    <message>
        <source>Line %1: a row is larger than %2 KB. The file was not imported.</source>
        <translation>Строка %1: запись больше %2 КБ. Файл не импортирован.</translation>
    </message>
    <message>
        <source>Line %1: more than %2 columns, more than a table can hold. The file was not imported.</source>
        <translation>Строка %1: больше %2 столбцов, больше, чем вмещает таблица. Файл не импортирован.</translation>
    </message>
    <message>
        <source>Import cancelled. Nothing was imported.</source>
        <translation>Импорт отменен. Ничего не импортировано.</translation>
    </message>
    <message>
        <source>Import CSV</source>
        <translation>Импорт CSV</translation>
    </message>
    <message>
        <source>Rows read: %1 (%2 of %3 KB)</source>
        <translation>Прочитано строк: %1 (%2 из %3 КБ)</translation>
    </message>
    <message>
        <source>Field mapping</source>
        <translation>Сопоставление полей</translation>
    </message>
    <message>
        <source>Cancel</source>
        <translation>Отмена</translation>
    </message>
    <message>
        <source>Import options</source>
        <translation>Параметры импорта</translation>
    </message>
    <message>
        <source>Which records should be processed?</source>
        <translation>Какие записи обрабатывать?</translation>
    </message>
    <message>
        <source>Add new records only</source>
        <translation>Только добавить новые</translation>
    </message>
    <message>
        <source>Update existing records by ID only</source>
        <translation>Только обновить существующие по ID</translation>
    </message>
    <message>
        <source>Add new and update existing records</source>
        <translation>Добавить новые и обновить существующие</translation>
    </message>
    <message>
        <source>How should restrictive rules be applied?</source>
        <translation>Как учитывать ограничительные правила?</translation>
    </message>
    <message>
        <source>Respect active restrictive rules</source>
        <translation>С учетом действующих ограничительных правил</translation>
    </message>
    <message>
        <source>Changes blocked by rules will be skipped and included in the report.</source>
        <translation>Запрещенные правилами изменения будут пропущены и попадут в отчет.</translation>
    </message>
    <message>
        <source>Hard import</source>
        <translation>Жесткий импорт</translation>
    </message>
    <message>
        <source>Edit restrictions are not checked. SQLite and relation constraints remain active.</source>
        <translation>Ограничительные правила редактирования не проверяются. Ограничения SQLite и связей сохраняются.</translation>
    </message>
    <message>
        <source>Continue</source>
        <translation>Продолжить</translation>
    </message>
    <message>
        <source>Inserted: </source>
        <translation>Добавлено: </translation>
    </message>
    <message>
        <source>Updated: </source>
        <translation>Обновлено: </translation>
    </message>
    <message>
        <source>Unchanged: </source>
        <translation>Без изменений: </translation>
    </message>
    <message>
        <source>Skipped: </source>
        <translation>Пропущено: </translation>
    </message>
    <message>
        <source>Queued for sync: </source>
        <translation>Поставлено в очередь синхронизации: </translation>
    </message>
    <message>
        <source>It is recommended to refresh related fields and calculations.</source>
        <translation>Желательно запустить обновление связанных полей и расчетов.</translation>
    </message>
    <message>
        <source>Later</source>
        <translation>Позже</translation>
    </message>
    <message>
        <source>Refresh</source>
        <translation>Обновить</translation>
    </message>
    <message>
        <source>Refresh completed. Changes: %1, errors: %2.</source>
        <translation>Обновление завершено. Изменений: %1, ошибок: %2.</translation>
    </message>
    <message>
        <source>Could not refresh related fields and calculations: </source>
        <translation>Не удалось обновить связанные поля и расчеты: </translation>
    </message>
    <message>
        <source>Refresh relations</source>
        <translation>Обновление связей</translation>
    </message>
    <message>
        <source>You can do this later in Settings → Maintenance → Refresh relations.</source>
        <translation>Вы можете сделать это позже в меню Настройки → Обслуживание → Обновление связей.</translation>
    </message>
    <message>
        <source>Got it</source>
        <translation>Понятно</translation>
    </message>
    <message>
        <source>Import log saved: </source>
        <translation>Лог импорта сохранен: </translation>
    </message>
    <message>
        <source>Could not save import log.</source>
        <translation>Не удалось сохранить лог импорта.</translation>
    </message>
    <message>
        <source>Import errors</source>
        <translation>Ошибки импорта</translation>
    </message>
    <message>
        <source>Close</source>
        <translation>Закрыть</translation>
    </message>
</context>
<context>
    <name>DataExportTexts</name>
    <message>
        <source>Export data</source>
        <translation>Выгрузить данные</translation>
    </message>
    <message>
        <source>Choose export format.</source>
        <translation>Выберите формат выгрузки.</translation>
    </message>
    <message>
        <source>Cancel</source>
        <translation>Отмена</translation>
    </message>
    <message>
        <source>Current table</source>
        <translation>Текущая таблица</translation>
    </message>
    <message>
        <source>All tables (ZIP)</source>
        <translation>Все таблицы (ZIP)</translation>
    </message>
    <message>
        <source>Active table not found</source>
        <translation>Активная таблица не найдена</translation>
    </message>
    <message>
        <source>CSV saved: </source>
        <translation>CSV сохранен: </translation>
    </message>
    <message>
        <source>Archive saved: </source>
        <translation>Архив сохранен: </translation>
    </message>
    <message>
        <source>Could not export data: </source>
        <translation>Не удалось выгрузить данные: </translation>
    </message>
    <message>
        <source>Could not build ZIP archive</source>
        <translation>Не удалось собрать ZIP архив</translation>
    </message>
    <message>
        <source>Rows written: %1</source>
        <translation>Записано строк: %1</translation>
    </message>
    <message>
        <source>Tables: %1 of %2. Rows written: %3</source>
        <translation>Таблиц: %1 из %2. Записано строк: %3</translation>
    </message>
    <message>
        <source>Export cancelled. No file was written.</source>
        <translation>Выгрузка отменена. Файл не записан.</translation>
    </message>
</context>
<context>
    <name>DateFieldEditor</name>
    <message>
        <source>Clear</source>
        <translation>Очистить</translation>
    </message>
    <message>
        <source>Pick date</source>
        <translation>Выбрать дату</translation>
    </message>
    <message>
        <source>Now</source>
        <translation>Сейчас</translation>
    </message>
    <message>
        <source>Pick time</source>
        <translation>Выбрать время</translation>
    </message>
</context>
<context>
    <name>DateMathOptionsDialog</name>
    <message>
        <source>Date/time + number</source>
        <translation>Дата/время + число</translation>
    </message>
    <message>
        <source>year</source>
        <translation>год</translation>
    </message>
    <message>
        <source>month</source>
        <translation>месяц</translation>
    </message>
    <message>
        <source>day</source>
        <translation>день</translation>
    </message>
    <message>
        <source>hours</source>
        <translation>часы</translation>
    </message>
    <message>
        <source>minutes</source>
        <translation>минуты</translation>
    </message>
    <message>
        <source>seconds</source>
        <translation>секунды</translation>
    </message>
    <message>
        <source>Unit</source>
        <translation>Единица</translation>
    </message>
    <message>
        <source>Date only: date(...)</source>
        <translation>Только дата: date(...)</translation>
    </message>
    <message>
        <source>Date and time: datetime(...)</source>
        <translation>Дата и время: datetime(...)</translation>
    </message>
    <message>
        <source>Result</source>
        <translation>Результат</translation>
    </message>
    <message>
        <source>SQLite modifiers use English units. Use datetime(...) when the result must keep hours and minutes.</source>
        <translation>Модификаторы SQLite используют английские единицы. Используйте datetime(...), если результат должен сохранить часы и минуты.</translation>
    </message>
    <message>
        <source>Cancel</source>
        <translation>Отмена</translation>
    </message>
    <message>
        <source>OK</source>
        <translation>OK</translation>
    </message>
</context>
<context>
    <name>DateModifiersDialog</name>
    <message>
        <source>Date modifiers</source>
        <translation>Модификаторы даты</translation>
    </message>
    <message>
        <source>Supported: number / formula / N and i</source>
        <translation>Поддерживается: число / формула / N и i</translation>
    </message>
    <message>
        <source>Add</source>
        <translation>Добавить</translation>
    </message>
    <message>
        <source>Cancel</source>
        <translation>Отмена</translation>
    </message>
    <message>
        <source>Save</source>
        <translation>Сохранить</translation>
    </message>
    <message>
        <source>Value (number or expression)</source>
        <translation>Значение (число или выражение)</translation>
    </message>
    <message>
        <source>number / formula / N and i</source>
        <translation>число / формула / N и i</translation>
    </message>
    <message>
        <source>Unit</source>
        <translation>Ед.</translation>
    </message>
    <message>
        <source>day</source>
        <translation>день</translation>
    </message>
    <message>
        <source>month</source>
        <translation>месяц</translation>
    </message>
    <message>
        <source>year</source>
        <translation>год</translation>
    </message>
</context>
<context>
    <name>DatePickDialog</name>
    <message>
        <source>Choose a date</source>
        <translation>Выберите дату</translation>
    </message>
    <message>
        <source>Cancel</source>
        <translation>Отмена</translation>
    </message>
    <message>
        <source>OK</source>
        <translation>ОК</translation>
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
    <message>
        <source>Delete database?</source>
        <translation>Удалить базу данных?</translation>
    </message>
    <message>
        <source>Database %1 is linked to the cloud. What should be deleted?</source>
        <translation>База %1 привязана к облаку. Что удалить?</translation>
    </message>
    <message>
        <source>From this device</source>
        <translation>С этого устройства</translation>
    </message>
    <message>
        <source>From cloud</source>
        <translation>Из облака</translation>
    </message>
    <message>
        <source>Both</source>
        <translation>Обе копии</translation>
    </message>
    <message>
        <source>Add to Cloud?</source>
        <translation>Добавить в облако?</translation>
    </message>
    <message>
        <source>Database %1 will be uploaded to the cloud and linked to it. Its changes will then sync with your other devices.</source>
        <translation>База %1 будет выгружена в облако и привязана к нему. Затем её изменения будут синхронизироваться с другими вашими устройствами.</translation>
    </message>
    <message>
        <source>Upload</source>
        <translation>Выгрузить</translation>
    </message>
    <message>
        <source>Cloud error</source>
        <translation>Ошибка облака</translation>
    </message>
    <message>
        <source>Cloud link</source>
        <translation>Привязка к облаку</translation>
    </message>
    <message>
        <source>Database %1 is linked to the cloud.</source>
        <translation>База %1 привязана к облаку.</translation>
    </message>
    <message>
        <source>Upload again</source>
        <translation>Выгрузить снова</translation>
    </message>
    <message>
        <source>Unlink</source>
        <translation>Отвязать</translation>
    </message>
    <message>
        <source>The local DB will remain on this device and become local.</source>
        <translation>Локальная БД останется на устройстве и станет локальной.</translation>
    </message>
    <message>
        <source>Cloud copy </source>
        <translation>Облачная копия </translation>
    </message>
    <message>
        <source> will not be deleted.</source>
        <translation> удалена не будет.</translation>
    </message>
    <message>
        <source>Unconfirmed local changes: </source>
        <translation>Неподтвержденных локальных изменений: </translation>
    </message>
    <message>
        <source>. They will remain in the log after unlinking.</source>
        <translation>. Они останутся в журнале после отвязки.</translation>
    </message>
    <message>
        <source>Unlink DB from cloud?</source>
        <translation>Отвязать БД от облака?</translation>
    </message>
    <message>
        <source>Confirm cloud link</source>
        <translation>Подтвердите связь с облаком</translation>
    </message>
    <message>
        <source>An earlier version of the app uploaded %1 to the cloud as %2, but the link was not written into the file, and the file now in its place cannot be confirmed as the uploaded one. Link this file to %2?</source>
        <translation>Прежняя версия приложения загрузила %1 в облако как %2, но связь не была записана в файл, и файл, который сейчас на его месте, нельзя подтвердить как загруженный. Связать этот файл с %2?</translation>
    </message>
    <message>
        <source>Later</source>
        <translation>Позже</translation>
    </message>
    <message>
        <source>Remove link</source>
        <translation>Удалить связь</translation>
    </message>
    <message>
        <source>Link</source>
        <translation>Связать</translation>
    </message>
    <message>
        <source>Which cloud DB is this upload?</source>
        <translation>Какая облачная БД получена этой загрузкой?</translation>
    </message>
    <message>
        <source>The earlier upload of %1 got no answer. The cloud cannot tell which of these new cloud DBs it made: %2. Choose the one to link, or none to upload a new copy.</source>
        <translation>Прежняя загрузка %1 осталась без ответа. Облако не может сказать, какую из этих новых облачных БД она создала: %2. Выберите ту, с которой связать файл, или ни одной, чтобы загрузить новую копию.</translation>
    </message>
    <message>
        <source>None of these</source>
        <translation>Ни одна из них</translation>
    </message>
    <message>
        <source>Close</source>
        <translation>Закрыть</translation>
    </message>
    <message>
        <source>Retry</source>
        <translation>Повторить</translation>
    </message>
    <message>
        <source>The earlier upload of %1 got no answer, and the cloud cannot tell which of these new cloud DBs it made: %2. Choose the one to link this database to. &quot;Upload a new copy&quot; makes one more cloud DB; &quot;Not now&quot; leaves everything as it is.</source>
        <translation>Прежняя выгрузка %1 осталась без ответа, и облако не может сказать, какую из этих новых облачных БД она создала: %2. Выберите ту, с которой связать эту базу. «Новая копия» создаст ещё одну облачную БД; «Не сейчас» оставит всё как есть.</translation>
    </message>
    <message>
        <source>Not now</source>
        <translation>Не сейчас</translation>
    </message>
    <message>
        <source>Upload a new copy</source>
        <translation>Новая копия</translation>
    </message>
</context>
<context>
    <name>DbGatePage</name>
    <message>
        <source>Create new DB</source>
        <translation>Создать новую БД</translation>
    </message>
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
    <message>
        <source>Settings</source>
        <translation>Настройки</translation>
    </message>
    <message>
        <source>Refreshing cloud statuses</source>
        <translation>Обновление облачных статусов</translation>
    </message>
    <message>
        <source>Cloud error</source>
        <translation>Ошибка облака</translation>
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
        <source>The file is empty, it is not a database: </source>
        <translation>Файл пуст, это не база данных: </translation>
    </message>
    <message>
        <source>The file was copied while it was being written: the journal of an unfinished write lies beside it. Close the program that writes the database, copy the file again and open the new copy: </source>
        <translation>Файл скопирован во время записи: рядом с ним лежит журнал незавершённой записи. Закройте программу, которая пишет в базу, скопируйте файл заново и откройте новую копию: </translation>
    </message>
    <message>
        <source>A damaged journal lies beside the database file (its &quot;-journal&quot; file is not a SQLite journal): the file may have been copied while it was being written. Copy it again from its source, or move the &quot;-journal&quot; file away if it does not belong to this database: </source>
        <translation>Рядом с файлом базы лежит повреждённый журнал (его файл &quot;-journal&quot; не является журналом SQLite): возможно, файл скопирован во время записи. Скопируйте его заново из источника или уберите файл &quot;-journal&quot;, если он не относится к этой базе: </translation>
    </message>
    <message>
        <source>The file is a SQLite database but not one of this program: it has no app_meta table: </source>
        <translation>Файл является базой SQLite, но не базой этой программы: в нём нет таблицы app_meta: </translation>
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
        <source>Cloud is not connected. Sign in to the cloud in Settings to check this link.</source>
        <translation>Облако не подключено. Войдите в облако в настройках, чтобы проверить связь.</translation>
    </message>
    <message>
        <source>The cloud contains a different database with the same name. The link is blocked to prevent mixing data. You can safely unlink the local database.</source>
        <translation>В облаке находится другая БД с тем же именем. Связь заблокирована, чтобы не смешать данные. Локальную БД можно безопасно отвязать.</translation>
    </message>
    <message>
        <source>Cloud</source>
        <translation>Облако</translation>
    </message>
    <message>
        <source>Linked to cloud %1</source>
        <translation>Привязана к облачной БД %1</translation>
    </message>
    <message>
        <source>Local only, not in the cloud</source>
        <translation>Только локальная, не в облаке</translation>
    </message>
    <message>
        <source>Cloud copy %1, not on this device</source>
        <translation>Облачная копия %1, нет на этом устройстве</translation>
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
    <name>DbGateTileFlow</name>
    <message>
        <source>Cloud only</source>
        <translation>Только в облаке</translation>
    </message>
</context>
<context>
    <name>DeleteConditionSourceRow</name>
    <message>
        <source>Deleted table field</source>
        <translation>Поле удаляемой таблицы</translation>
    </message>
    <message>
        <source>Select source field</source>
        <translation>Выбрать поле источника</translation>
    </message>
</context>
<context>
    <name>DetailPanel</name>
    <message>
        <source>Back</source>
        <translation>Назад</translation>
    </message>
    <message>
        <source>Delete</source>
        <translation>Удалить</translation>
    </message>
    <message>
        <source>Close</source>
        <translation>Закрыть</translation>
    </message>
    <message>
        <source>No data</source>
        <translation>Нет данных</translation>
    </message>
    <message>
        <source>Someone editing</source>
        <translation>Кто-то правит</translation>
    </message>
    <message>
        <source>Also viewing</source>
        <translation>Кто-то смотрит</translation>
    </message>
    <message>
        <source>Delete record?</source>
        <translation>Удалить запись?</translation>
    </message>
    <message>
        <source>This action cannot be undone.</source>
        <translation>Действие необратимо.</translation>
    </message>
    <message>
        <source>Cancel</source>
        <translation>Отмена</translation>
    </message>
</context>
<context>
    <name>DiagnosticExport</name>
    <message>
        <source>Could not write the diagnostic copy: </source>
        <translation>Не удалось записать диагностическую копию: </translation>
    </message>
</context>
<context>
    <name>CloudBookingConflicts</name>
    <message>
        <source>%1 in “%2” breaks the rule “%3”.</source>
        <translation>%1 в таблице «%2» нарушает правило «%3».</translation>
    </message>
    <message>
        <source>%1 in “%2” and %3 take “%4” at the same time (rule “%5”).</source>
        <translation>%1 в таблице «%2» и %3 занимают «%4» в одно и то же время (правило «%5»).</translation>
    </message>
    <message>
        <source>record %1</source>
        <translation>запись %1</translation>
    </message>
    <message>
        <source>“%1”</source>
        <translation>«%1»</translation>
    </message>
</context>
<context>
    <name>DiagnosticViolationLines</name>
    <message>
        <source>blocking</source>
        <translation>блокировка</translation>
    </message>
    <message>
        <source>warning</source>
        <translation>предупреждение</translation>
    </message>
    <message>
        <source>table</source>
        <translation>таблица</translation>
    </message>
    <message>
        <source>record</source>
        <translation>запись</translation>
    </message>
    <message>
        <source>field</source>
        <translation>поле</translation>
    </message>
    <message>
        <source>resource</source>
        <translation>ресурс</translation>
    </message>
    <message>
        <source>interval</source>
        <translation>интервал</translation>
    </message>
    <message>
        <source>conflicts</source>
        <translation>конфликты</translation>
    </message>
</context>
<context>
    <name>DiagnosticsPeriodDialog</name>
    <message>
        <source>Diagnostics period</source>
        <translation>Период диагностики</translation>
    </message>
    <message>
        <source>Cancel</source>
        <translation>Отмена</translation>
    </message>
    <message>
        <source>Check</source>
        <translation>Проверить</translation>
    </message>
    <message>
        <source>from</source>
        <translation>с</translation>
    </message>
    <message>
        <source>to</source>
        <translation>по</translation>
    </message>
</context>
<context>
    <name>DiagnosticsPeriodDraft</name>
    <message>
        <source>All records</source>
        <translation>Все записи</translation>
    </message>
    <message>
        <source>Today</source>
        <translation>Сегодня</translation>
    </message>
    <message>
        <source>Current week</source>
        <translation>Текущая неделя</translation>
    </message>
    <message>
        <source>Current month</source>
        <translation>Текущий месяц</translation>
    </message>
    <message>
        <source>Custom period</source>
        <translation>Произвольный период</translation>
    </message>
</context>
<context>
    <name>DynamicForm</name>
    <message>
        <source>Not a date</source>
        <translation>Не дата</translation>
    </message>
    <message>
        <source>Not a number</source>
        <translation>Не число</translation>
    </message>
    <message>
        <source>Copy all</source>
        <translation>Копировать всё</translation>
    </message>
    <message>
        <source>Copied</source>
        <translation>Скопировано</translation>
    </message>
    <message>
        <source>Could not open the link.</source>
        <translation>Не удалось открыть ссылку.</translation>
    </message>
    <message>
        <source>Could not open the mail client.</source>
        <translation>Не удалось открыть почтовый клиент.</translation>
    </message>
</context>
<context>
    <name>DynamicFormItems</name>
    <message>
        <source>Main</source>
        <translation>Основное</translation>
    </message>
    <message>
        <source>Tab</source>
        <translation>Вкладка</translation>
    </message>
</context>
<context>
    <name>EditEntityDialog</name>
    <message>
        <source>Table settings</source>
        <translation>Параметры таблицы</translation>
    </message>
    <message>
        <source>Title</source>
        <translation>Название</translation>
    </message>
    <message>
        <source>Key field</source>
        <translation>Поле-ключ</translation>
    </message>
    <message>
        <source>Search fields</source>
        <translation>Поля поиска</translation>
    </message>
    <message>
        <source>Reference data in template</source>
        <translation>Данные справочника в шаблоне</translation>
    </message>
    <message>
        <source>When the template is installed, rows of this table will be added automatically.</source>
        <translation>При установке шаблона строки этой таблицы будут добавлены автоматически.</translation>
    </message>
    <message>
        <source>Cancel</source>
        <translation>Отмена</translation>
    </message>
    <message>
        <source>Save</source>
        <translation>Сохранить</translation>
    </message>
</context>
<context>
    <name>EditFieldDialog</name>
    <message>
        <source>Field</source>
        <translation>Поле</translation>
    </message>
    <message>
        <source>Settings</source>
        <translation>Настройки</translation>
    </message>
    <message>
        <source>Code</source>
        <translation>Код</translation>
    </message>
    <message>
        <source>Cancel</source>
        <translation>Отмена</translation>
    </message>
    <message>
        <source>Save</source>
        <translation>Сохранить</translation>
    </message>
    <message>
        <source>JSON format error.</source>
        <translation>Ошибка формата JSON.</translation>
    </message>
    <message>
        <source>Field code must be a JSON object.</source>
        <translation>Код поля должен быть JSON-объектом.</translation>
    </message>
    <message>
        <source>label is required.</source>
        <translation>label обязателен.</translation>
    </message>
    <message>
        <source>Use letters, digits and underscores without spaces. The technical name must be no longer than 63 UTF-8 bytes; the display label may contain spaces.</source>
        <translation>В техническом имени допустимы буквы, цифры и подчёркивание, без пробелов; длина — до 63 байт UTF-8. В подписи поля пробелы разрешены.</translation>
    </message>
    <message>
        <source>Changing type is temporarily disabled. Delete the field and create it again.</source>
        <translation>Смена типа временно отключена. Удалите поле и создайте заново.</translation>
    </message>
    <message>
        <source>the path leads to no field</source>
        <translation>путь не ведёт к полю</translation>
    </message>
    <message>
        <source>Trigger target cannot be used: %1 (%2)</source>
        <translation>Цель триггера не подходит: %1 (%2)</translation>
    </message>
    <message>
        <source>Name: </source>
        <translation>Имя: </translation>
    </message>
    <message>
        <source>Label</source>
        <translation>Подпись</translation>
    </message>
    <message>
        <source>Type</source>
        <translation>Тип</translation>
    </message>
    <message>
        <source>Text</source>
        <translation>Текст</translation>
    </message>
    <message>
        <source>Text (multiline)</source>
        <translation>Текст (многострочный)</translation>
    </message>
    <message>
        <source>Number (integer)</source>
        <translation>Число (целое)</translation>
    </message>
    <message>
        <source>Number</source>
        <translation>Число</translation>
    </message>
    <message>
        <source>Yes/No</source>
        <translation>Да/Нет</translation>
    </message>
    <message>
        <source>Date</source>
        <translation>Дата</translation>
    </message>
    <message>
        <source>Date+Time</source>
        <translation>Дата+Время</translation>
    </message>
    <message>
        <source>Date+Time+TZ</source>
        <translation>Дата+Время+Пояс</translation>
    </message>
    <message>
        <source>Allow empty value</source>
        <translation>Разрешить пустое значение</translation>
    </message>
    <message>
        <source>Read only</source>
        <translation>Только чтение</translation>
    </message>
    <message>
        <source>Show in form</source>
        <translation>Отображать в форме</translation>
    </message>
    <message>
        <source>Form width</source>
        <translation>Ширина в форме</translation>
    </message>
    <message>
        <source>Display format</source>
        <translation>Формат отображения</translation>
    </message>
    <message>
        <source>Height (rows)</source>
        <translation>Высота (строк)</translation>
    </message>
    <message>
        <source>Formula</source>
        <translation>Формула</translation>
    </message>
    <message>
        <source>Open visual editor</source>
        <translation>Открыть визуальный редактор</translation>
    </message>
    <message>
        <source>Auto value</source>
        <translation>Автозначение</translation>
    </message>
    <message>
        <source>Default value</source>
        <translation>Значение по умолчанию</translation>
    </message>
    <message>
        <source>Clear formula</source>
        <translation>Очистить формулу</translation>
    </message>
    <message>
        <source>Formula trigger on change</source>
        <translation>Триггер формулы при изменении</translation>
    </message>
    <message>
        <source>Add</source>
        <translation>Добавить</translation>
    </message>
    <message>
        <source>No triggers added.</source>
        <translation>Триггеры не добавлены.</translation>
    </message>
</context>
<context>
    <name>EntityBrowserMessages</name>
    <message>
        <source>Bookings from another device conflict with the resource rules. %1</source>
        <translation>Бронирования с другого устройства нарушают правила ресурсов. %1</translation>
    </message>
    <message>
        <source>Got it</source>
        <translation>Понятно</translation>
    </message>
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
    <message>
        <source>Action failed: </source>
        <translation>Ошибка действия: </translation>
    </message>
    <message>
        <source>The record could not be attached.</source>
        <translation>Не удалось привязать запись.</translation>
    </message>
    <message>
        <source>The record could not be attached. %1</source>
        <translation>Не удалось привязать запись. %1</translation>
    </message>
    <message>
        <source>It already belongs to another record.</source>
        <translation>Она уже привязана к другой записи.</translation>
    </message>
    <message>
        <source>An earlier edit on this device still holds this record in the cloud. The cloud frees it within a minute; try again then.</source>
        <translation>Прежняя правка на этом устройстве ещё удерживает эту запись в облаке. Облако освободит её в течение минуты; повторите тогда.</translation>
    </message>
</context>
<context>
    <name>EntityBrowserTexts</name>
    <message>
        <source>Import CSV</source>
        <translation>Импорт CSV</translation>
    </message>
    <message>
        <source>DB not opened</source>
        <translation>БД не открыта</translation>
    </message>
    <message>
        <source>Meta load failed: </source>
        <translation>Не удалось загрузить метаданные: </translation>
    </message>
    <message>
        <source>Meta registry is empty</source>
        <translation>Реестр метаданных пуст</translation>
    </message>
    <message>
        <source>This database holds triggers of its own; Brelloquin does not run them.</source>
        <translation>В этой базе есть собственные триггеры; Brelloquin их не выполняет.</translation>
    </message>
    <message>
        <source>Tables</source>
        <translation>Таблицы</translation>
    </message>
    <message>
        <source>Hidden</source>
        <translation>Свёрнутые</translation>
    </message>
    <message>
        <source>Search...</source>
        <translation>Поиск…</translation>
    </message>
    <message>
        <source>Clear</source>
        <translation>Очистить</translation>
    </message>
    <message>
        <source>Add</source>
        <translation>Добавить</translation>
    </message>
    <message>
        <source>New record: </source>
        <translation>Новая запись: </translation>
    </message>
    <message>
        <source>Hidden tables</source>
        <translation>Свёрнутые таблицы</translation>
    </message>
    <message>
        <source>Cancel</source>
        <translation>Отмена</translation>
    </message>
    <message>
        <source>Save</source>
        <translation>Сохранить</translation>
    </message>
    <message>
        <source>Table</source>
        <translation>Таблица</translation>
    </message>
    <message>
        <source>Calendar</source>
        <translation>Календарь</translation>
    </message>
    <message>
        <source>Record source</source>
        <translation>Источник записи</translation>
    </message>
    <message>
        <source>Start</source>
        <translation>Начало</translation>
    </message>
    <message>
        <source>Create record</source>
        <translation>Создать запись</translation>
    </message>
    <message>
        <source>Create</source>
        <translation>Создать</translation>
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
    <name>FieldDerivations</name>
    <message>
        <source>Field &quot;</source>
        <translation>Поле &quot;</translation>
    </message>
    <message>
        <source>&quot; was automatically updated from selected &quot;</source>
        <translation>&quot; автоматически обновлено по выбранному &quot;</translation>
    </message>
    <message>
        <source>&quot; was reset: it does not match selected &quot;</source>
        <translation>&quot; сброшено: не соответствует выбранному &quot;</translation>
    </message>
</context>
<context>
    <name>FilterOperationRow</name>
    <message>
        <source>Operation</source>
        <translation>Операция</translation>
    </message>
    <message>
        <source>Equals</source>
        <translation>Равно</translation>
    </message>
    <message>
        <source>Not equals</source>
        <translation>Не равно</translation>
    </message>
    <message>
        <source>Contains</source>
        <translation>Содержит</translation>
    </message>
    <message>
        <source>Empty</source>
        <translation>Пусто</translation>
    </message>
    <message>
        <source>Not empty</source>
        <translation>Не пусто</translation>
    </message>
    <message>
        <source>Value</source>
        <translation>Значение</translation>
    </message>
    <message>
        <source>Delete condition</source>
        <translation>Удалить условие</translation>
    </message>
</context>
<context>
    <name>FormActionDialog</name>
    <message>
        <source>Formula button</source>
        <translation>Кнопка формулы</translation>
    </message>
    <message>
        <source>Button title</source>
        <translation>Название кнопки</translation>
    </message>
    <message>
        <source>Action type</source>
        <translation>Тип действия</translation>
    </message>
    <message>
        <source>Fill field</source>
        <translation>Заполнять поле</translation>
    </message>
    <message>
        <source>Create record</source>
        <translation>Создать запись</translation>
    </message>
    <message>
        <source>Configure formula</source>
        <translation>Настроить формулу</translation>
    </message>
    <message>
        <source>Table</source>
        <translation>Таблица</translation>
    </message>
    <message>
        <source>Repeat N times</source>
        <translation>Повторить N раз</translation>
    </message>
    <message>
        <source>Configure N</source>
        <translation>Настроить N</translation>
    </message>
    <message>
        <source>Use i and N in field formulas (i = step number).</source>
        <translation>Используйте i и N в формулах полей (i = номер шага).</translation>
    </message>
    <message>
        <source>Form width</source>
        <translation>Ширина в форме</translation>
    </message>
    <message>
        <source>Auto</source>
        <translation>Авто</translation>
    </message>
    <message>
        <source>Show in form</source>
        <translation>Отображать в форме</translation>
    </message>
    <message>
        <source>Settings</source>
        <translation>Настройки</translation>
    </message>
    <message>
        <source>Code</source>
        <translation>Код</translation>
    </message>
    <message>
        <source>Cancel</source>
        <translation>Отмена</translation>
    </message>
    <message>
        <source>Create</source>
        <translation>Создать</translation>
    </message>
    <message>
        <source>Save</source>
        <translation>Сохранить</translation>
    </message>
    <message>
        <source>Specify N for repeat.</source>
        <translation>Укажите N для повтора.</translation>
    </message>
    <message>
        <source>create_record requires fields (create.fields).</source>
        <translation>Для create_record нужны поля (create.fields).</translation>
    </message>
    <message>
        <source>JSON format error.</source>
        <translation>Ошибка формата JSON.</translation>
    </message>
    <message>
        <source>Code must be a JSON object.</source>
        <translation>Код должен быть JSON-объектом.</translation>
    </message>
    <message>
        <source>label is required.</source>
        <translation>label обязателен.</translation>
    </message>
    <message>
        <source>update_field requires target_field and expr.</source>
        <translation>Для update_field нужны target_field и expr.</translation>
    </message>
    <message>
        <source>create_record requires a table (create.entity).</source>
        <translation>Для create_record нужна таблица (create.entity).</translation>
    </message>
    <message>
        <source>N may be at most 1000.</source>
        <translation>N не может быть больше 1000.</translation>
    </message>
</context>
<context>
    <name>FormItemsModel</name>
    <message>
        <source>Collection</source>
        <translation>Коллекция</translation>
    </message>
    <message>
        <source>layout - new form tab</source>
        <translation>layout - новая вкладка формы</translation>
    </message>
    <message>
        <source>layout - horizontal line</source>
        <translation>layout - горизонтальная линия</translation>
    </message>
    <message>
        <source>from </source>
        <translation>из </translation>
    </message>
</context>
<context>
    <name>FormItemsView</name>
    <message>
        <source>Rename collection</source>
        <translation>Переименовать коллекцию</translation>
    </message>
    <message>
        <source>Configure collection</source>
        <translation>Настроить коллекцию</translation>
    </message>
</context>
<context>
    <name>FormPickerDialog</name>
    <message>
        <source>Pick date</source>
        <translation>Выбрать дату</translation>
    </message>
    <message>
        <source>Pick time</source>
        <translation>Выбрать время</translation>
    </message>
    <message>
        <source>Cancel</source>
        <translation>Отмена</translation>
    </message>
    <message>
        <source>OK</source>
        <translation>ОК</translation>
    </message>
</context>
<context>
    <name>FormulaBuilderDialog</name>
    <message>
        <source>Visual formula builder</source>
        <translation>Визуальный конструктор формулы</translation>
    </message>
    <message>
        <source>Fields</source>
        <translation>Поля</translation>
    </message>
    <message>
        <source>Calculate</source>
        <translation>Подсчитать</translation>
    </message>
    <message>
        <source>Logic</source>
        <translation>Логика</translation>
    </message>
    <message>
        <source>Text/Date</source>
        <translation>Текст/Дата</translation>
    </message>
    <message>
        <source>Code</source>
        <translation>Код</translation>
    </message>
    <message>
        <source>Cancel</source>
        <translation>Отмена</translation>
    </message>
    <message>
        <source>Save</source>
        <translation>Сохранить</translation>
    </message>
    <message>
        <source>Enter number</source>
        <translation>Введите число</translation>
    </message>
    <message>
        <source>Enter text</source>
        <translation>Введите текст</translation>
    </message>
    <message>
        <source>Date field</source>
        <translation>Поле даты</translation>
    </message>
    <message>
        <source>Add blocks below</source>
        <translation>Добавляйте блоки снизу</translation>
    </message>
</context>
<context>
    <name>FormulaFieldsTab</name>
    <message>
        <source>Add this field</source>
        <translation>Добавить это поле</translation>
    </message>
</context>
<context>
    <name>FormulaPromptDialog</name>
    <message>
        <source>Cancel</source>
        <translation>Отмена</translation>
    </message>
    <message>
        <source>OK</source>
        <translation>OK</translation>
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
    <name>LayoutDialog</name>
    <message>
        <source>Calendar layout</source>
        <translation>Отображение календаря</translation>
    </message>
    <message>
        <source>Default mode</source>
        <translation>Режим по умолчанию</translation>
    </message>
    <message>
        <source>Week</source>
        <translation>Неделя</translation>
    </message>
    <message>
        <source>First day of week</source>
        <translation>Первый день недели</translation>
    </message>
    <message>
        <source>Month</source>
        <translation>Месяц</translation>
    </message>
    <message>
        <source>Year</source>
        <translation>Год</translation>
    </message>
    <message>
        <source>Business day start</source>
        <translation>Начало операционного дня</translation>
    </message>
    <message>
        <source>Business day end</source>
        <translation>Конец операционного дня</translation>
    </message>
    <message>
        <source>Grid step</source>
        <translation>Шаг сетки</translation>
    </message>
    <message>
        <source>Save</source>
        <translation>Сохранить</translation>
    </message>
    <message>
        <source>Enter a time as HH:MM</source>
        <translation>Введите время в формате ЧЧ:ММ</translation>
    </message>
</context>
<context>
    <name>LayoutItemDialog</name>
    <message>
        <source>Tab</source>
        <translation>Вкладка</translation>
    </message>
    <message>
        <source>Divider</source>
        <translation>Разделитель</translation>
    </message>
    <message>
        <source>Tab title</source>
        <translation>Название вкладки</translation>
    </message>
    <message>
        <source>Builder label</source>
        <translation>Подпись в билдере</translation>
    </message>
    <message>
        <source>New tab</source>
        <translation>Новая вкладка</translation>
    </message>
    <message>
        <source>Hide in form</source>
        <translation>Скрыть в форме</translation>
    </message>
    <message>
        <source>Cancel</source>
        <translation>Отмена</translation>
    </message>
    <message>
        <source>Save</source>
        <translation>Сохранить</translation>
    </message>
</context>
<context>
    <name>LayoutSummary</name>
    <message>
        <source>Mode</source>
        <translation>Режим</translation>
    </message>
    <message>
        <source>Week</source>
        <translation>Неделя</translation>
    </message>
    <message>
        <source>Week starts</source>
        <translation>Старт недели</translation>
    </message>
    <message>
        <source>Month</source>
        <translation>Месяц</translation>
    </message>
    <message>
        <source>Year</source>
        <translation>Год</translation>
    </message>
    <message>
        <source>Step</source>
        <translation>Шаг</translation>
    </message>
    <message>
        <source>%1 min</source>
        <translation>%1 мин.</translation>
    </message>
    <message>
        <source>Range</source>
        <translation>Диапазон</translation>
    </message>
</context>
<context>
    <name>LocalizedBuilderRepoMessages</name>
    <message>
        <source>Invalid field name: %1. Use letters, digits and underscores without spaces. The technical name must be no longer than 63 UTF-8 bytes; the display label may contain spaces.</source>
        <translation>Некорректное имя поля: %1. В техническом имени допустимы буквы, цифры и подчёркивание, без пробелов; длина — до 63 байт UTF-8. В подписи поля пробелы разрешены.</translation>
    </message>
    <message>
        <source>Field &quot;%1&quot; already exists.</source>
        <translation>Поле &quot;%1&quot; уже существует.</translation>
    </message>
    <message>
        <source>Table &quot;%1&quot; is already in use.</source>
        <translation>Таблица &quot;%1&quot; уже используется.</translation>
    </message>
    <message>
        <source>The table still holds the column &quot;%1&quot; of a deleted field. Remove that column before giving a field this name.</source>
        <translation>В таблице осталась колонка &quot;%1&quot; удалённого поля. Удалите эту колонку, прежде чем давать полю такое имя.</translation>
    </message>
    <message>
        <source>Invalid expression: %1</source>
        <translation>Некорректное выражение: %1</translation>
    </message>
    <message>
        <source>Count</source>
        <translation>Количество</translation>
    </message>
    <message>
        <source>Sum: </source>
        <translation>Сумма: </translation>
    </message>
</context>
<context>
    <name>LocalizedCloudSchemaPublishMessages</name>
    <message>
        <source>Current DB is not linked to cloud</source>
        <translation>Текущая БД не привязана к облаку</translation>
    </message>
    <message>
        <source>Target cloud DB is not specified.</source>
        <translation>Не указана целевая облачная БД.</translation>
    </message>
    <message>
        <source>Unknown cloud connection error.</source>
        <translation>Неизвестная ошибка подключения к облаку.</translation>
    </message>
    <message>
        <source>Could not authorize in cloud. Sign in again.</source>
        <translation>Не удалось авторизоваться в облаке. Повторите вход.</translation>
    </message>
    <message>
        <source>Could not authorize in cloud. Check connection settings.</source>
        <translation>Не удалось авторизоваться в облаке. Проверьте настройки подключения.</translation>
    </message>
    <message>
        <source>Invalid API key or API access is disabled.</source>
        <translation>Неверный API ключ или доступ к API запрещен.</translation>
    </message>
    <message>
        <source>Enter e-mail and password.</source>
        <translation>Введите e-mail и пароль.</translation>
    </message>
    <message>
        <source>Invalid username or password.</source>
        <translation>Неверное имя или пароль.</translation>
    </message>
    <message>
        <source>Cloud storage limit reached. Delete unused cloud databases or contact support.</source>
        <translation>Достигнут лимит облачного хранилища. Удалите ненужные облачные БД или обратитесь в поддержку.</translation>
    </message>
    <message>
        <source>Could not get device_id</source>
        <translation>Не удалось получить device_id</translation>
    </message>
    <message>
        <source>Fill cloud settings.</source>
        <translation>Заполните облачные настройки.</translation>
    </message>
    <message>
        <source>Server response timeout</source>
        <translation>Таймаут ответа сервера</translation>
    </message>
    <message>
        <source>DB upload in progress</source>
        <translation>Идет выгрузка БД</translation>
    </message>
    <message>
        <source>Structure update in progress</source>
        <translation>Идет обновление структуры</translation>
    </message>
    <message>
        <source>Upload validation failed: </source>
        <translation>Валидация выгрузки не пройдена: </translation>
    </message>
</context>
<context>
    <name>LocalizedCsvImportMessages</name>
    <message>
        <source>No mapped fields.</source>
        <translation>Нет сопоставленных полей.</translation>
    </message>
    <message>
        <source>Row %1: required values are missing (%2).</source>
        <translation>Строка %1: отсутствуют обязательные значения (%2).</translation>
    </message>
    <message>
        <source>Row %1: %2</source>
        <translation>Строка %1: %2</translation>
    </message>
    <message>
        <source>Resource conflict: </source>
        <translation>Конфликт ресурсов: </translation>
    </message>
</context>
<context>
    <name>LocalizedEntityRepoMessages</name>
    <message>
        <source>Editing is blocked by a rule.</source>
        <translation>Изменение запрещено правилом.</translation>
    </message>
    <message>
        <source>An edit rule could not be checked, so the change was not saved: %1</source>
        <translation>Не удалось проверить правило редактирования, поэтому изменение не сохранено: %1</translation>
    </message>
</context>
<context>
    <name>LocalizedPresetRepoMessages</name>
    <message>
        <source>Preset tables are missing in DB. Update the template DB.</source>
        <translation>В БД нет таблиц пресетов. Обновите шаблонную БД.</translation>
    </message>
    <message>
        <source>The Base template cannot be deleted.</source>
        <translation>Базовый шаблон нельзя удалить.</translation>
    </message>
</context>
<context>
    <name>LocalizedStorageErrorMessages</name>
    <message>
        <source>The disk is full.</source>
        <translation>Диск заполнен.</translation>
    </message>
    <message>
        <source>The file could not be read or written.</source>
        <translation>Файл не удалось прочитать или записать.</translation>
    </message>
    <message>
        <source>The data read from the file is damaged.</source>
        <translation>Данные, прочитанные из файла, повреждены.</translation>
    </message>
    <message>
        <source>The computer ran out of memory.</source>
        <translation>На компьютере закончилась память.</translation>
    </message>
    <message>
        <source>The database is in use by another program.</source>
        <translation>База данных занята другой программой.</translation>
    </message>
    <message>
        <source>The file can only be read, not changed.</source>
        <translation>Файл доступен только для чтения.</translation>
    </message>
    <message>
        <source>The file could not be opened.</source>
        <translation>Файл не удалось открыть.</translation>
    </message>
    <message>
        <source>The change was not saved.</source>
        <translation>Изменение не сохранено.</translation>
    </message>
    <message>
        <source>The data could not be read.</source>
        <translation>Данные не удалось прочитать.</translation>
    </message>
    <message>
        <source>The database could not be opened.</source>
        <translation>Базу данных не удалось открыть.</translation>
    </message>
    <message>
        <source>The database file could not be read, so the database was closed. Nothing was changed.</source>
        <translation>Файл базы данных не удалось прочитать, поэтому база закрыта. Ничего не изменено.</translation>
    </message>
    <message>
        <source>The value of %1.%2 in row %3 is longer than the %4 characters allowed.</source>
        <translation>Значение %1.%2 в строке %3 длиннее допустимых %4 символов.</translation>
    </message>
    <message>
        <source>The text for %1.%2 is longer than the %3 characters allowed; nothing was saved.</source>
        <translation>Текст для %1.%2 длиннее допустимых %3 символов; ничего не сохранено.</translation>
    </message>
    <message>
        <source>An unknown error occurred.</source>
        <translation>Произошла неизвестная ошибка.</translation>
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
    <name>LookupDialog</name>
    <message>
        <source>Select: </source>
        <translation>Выбор: </translation>
    </message>
    <message>
        <source>Search...</source>
        <translation>Поиск...</translation>
    </message>
    <message>
        <source>Create</source>
        <translation>Создать</translation>
    </message>
    <message>
        <source>Cancel</source>
        <translation>Отмена</translation>
    </message>
    <message>
        <source>Save the record first.</source>
        <translation>Сначала сохраните запись.</translation>
    </message>
</context>
<context>
    <name>LookupField</name>
    <message>
        <source>Editing forbidden</source>
        <translation>Изменение запрещено</translation>
    </message>
    <message>
        <source>Unlink</source>
        <translation>Отвязать</translation>
    </message>
    <message>
        <source>Choose</source>
        <translation>Выбрать</translation>
    </message>
</context>
<context>
    <name>LookupSettingsSection</name>
    <message>
        <source>Display fields (comma-separated)</source>
        <translation>Отображаемые поля (через запятую)</translation>
    </message>
    <message>
        <source>Add field</source>
        <translation>Добавить поле</translation>
    </message>
    <message>
        <source>Field selection</source>
        <translation>Выбор поля</translation>
    </message>
    <message>
        <source>Show search in picker</source>
        <translation>Показывать поиск в окне выбора</translation>
    </message>
    <message>
        <source>Filter by own fields</source>
        <translation>Фильтр по своим полям</translation>
    </message>
    <message>
        <source>Filters records in lookup/collection. Example: field paid + Equals = 0.</source>
        <translation>Фильтрует список записей в lookup/коллекции. Например: поле payed + Равно = 0.</translation>
    </message>
    <message>
        <source>Add condition</source>
        <translation>Добавить условие</translation>
    </message>
    <message>
        <source>Relation filter</source>
        <translation>Фильтр по связям</translation>
    </message>
    <message>
        <source>Links lookup fields: selected value in one field restricts the list in the second.</source>
        <translation>Связывает lookup: выбранное значение в одном ограничивает список во втором.</translation>
    </message>
    <message>
        <source>Select field</source>
        <translation>Выберите поле</translation>
    </message>
    <message>
        <source>Filter source</source>
        <translation>Откуда брать фильтр</translation>
    </message>
    <message>
        <source>Delete condition</source>
        <translation>Удалить условие</translation>
    </message>
    <message>
        <source>Field to apply to (in related table)</source>
        <translation>К какому полю применять (в связанной таблице)</translation>
    </message>
</context>
<context>
    <name>MultiFieldPickerDialog</name>
    <message>
        <source>Cancel</source>
        <translation>Отмена</translation>
    </message>
    <message>
        <source>Save</source>
        <translation>Сохранить</translation>
    </message>
</context>
<context>
    <name>NewDbDialog</name>
    <message>
        <source>New database</source>
        <translation>Новая база</translation>
    </message>
    <message>
        <source>Title</source>
        <translation>Название</translation>
    </message>
    <message>
        <source>Cancel</source>
        <translation>Отмена</translation>
    </message>
    <message>
        <source>Create</source>
        <translation>Создать</translation>
    </message>
</context>
<context>
    <name>NewEntityDialog</name>
    <message>
        <source>New table</source>
        <translation>Новая таблица</translation>
    </message>
    <message>
        <source>Title</source>
        <translation>Название</translation>
    </message>
    <message>
        <source>Table key (table)</source>
        <translation>Ключ таблицы (table)</translation>
    </message>
    <message>
        <source>Reference data in template</source>
        <translation>Данные справочника в шаблоне</translation>
    </message>
    <message>
        <source>Rows of this table will be installed with the template.</source>
        <translation>Строки этой таблицы будут устанавливаться вместе с шаблоном.</translation>
    </message>
    <message>
        <source>Cancel</source>
        <translation>Отмена</translation>
    </message>
    <message>
        <source>Create</source>
        <translation>Создать</translation>
    </message>
    <message>
        <source>Use Latin or Cyrillic letters or digits in the key.</source>
        <translation>Используйте в ключе латинские или русские буквы или цифры.</translation>
    </message>
</context>
<context>
    <name>NewFieldDialog</name>
    <message>
        <source>Use letters, digits and underscores without spaces. The technical name must be no longer than 63 UTF-8 bytes; the display label may contain spaces.</source>
        <translation>В техническом имени допустимы буквы, цифры и подчёркивание, без пробелов; длина — до 63 байт UTF-8. В подписи поля пробелы разрешены.</translation>
    </message>
    <message>
        <source>New field: </source>
        <translation>Новое поле: </translation>
    </message>
    <message>
        <source>Label</source>
        <translation>Подпись</translation>
    </message>
    <message>
        <source>Field name</source>
        <translation>Имя поля</translation>
    </message>
    <message>
        <source>Form width</source>
        <translation>Ширина в форме</translation>
    </message>
    <message>
        <source>Display format</source>
        <translation>Формат отображения</translation>
    </message>
    <message>
        <source>Auto value</source>
        <translation>Автозначение</translation>
    </message>
    <message>
        <source>Default value</source>
        <translation>Значение по умолчанию</translation>
    </message>
    <message>
        <source>Formula</source>
        <translation>Формула</translation>
    </message>
    <message>
        <source>Clear formula</source>
        <translation>Очистить формулу</translation>
    </message>
    <message>
        <source>Height (rows)</source>
        <translation>Высота (строк)</translation>
    </message>
    <message>
        <source>Show in form</source>
        <translation>Отображать в форме</translation>
    </message>
    <message>
        <source>Cancel</source>
        <translation>Отмена</translation>
    </message>
    <message>
        <source>Create</source>
        <translation>Создать</translation>
    </message>
</context>
<context>
    <name>NewFormulaDialog</name>
    <message>
        <source>Calculation</source>
        <translation>Вычисление</translation>
    </message>
    <message>
        <source>Label</source>
        <translation>Подпись</translation>
    </message>
    <message>
        <source>Field name</source>
        <translation>Имя поля</translation>
    </message>
    <message>
        <source>Result type</source>
        <translation>Тип результата</translation>
    </message>
    <message>
        <source>Number</source>
        <translation>Число</translation>
    </message>
    <message>
        <source>Number (integer)</source>
        <translation>Число (целое)</translation>
    </message>
    <message>
        <source>Yes/No</source>
        <translation>Да/Нет</translation>
    </message>
    <message>
        <source>Text</source>
        <translation>Текст</translation>
    </message>
    <message>
        <source>Date</source>
        <translation>Дата</translation>
    </message>
    <message>
        <source>Date+Time</source>
        <translation>Дата+Время</translation>
    </message>
    <message>
        <source>Date+Time+TZ</source>
        <translation>Дата+Время+Пояс</translation>
    </message>
    <message>
        <source>Open visual editor</source>
        <translation>Открыть визуальный редактор</translation>
    </message>
    <message>
        <source>Formula is not set</source>
        <translation>Формула не задана</translation>
    </message>
    <message>
        <source>Show in form</source>
        <translation>Отображать в форме</translation>
    </message>
    <message>
        <source>Cancel</source>
        <translation>Отмена</translation>
    </message>
    <message>
        <source>Create</source>
        <translation>Создать</translation>
    </message>
</context>
<context>
    <name>PathPickerDialog</name>
    <message>
        <source>Select this field</source>
        <translation>Выбрать это поле</translation>
    </message>
    <message>
        <source>Cancel</source>
        <translation>Отмена</translation>
    </message>
</context>
<context>
    <name>PickPathRow</name>
    <message>
        <source>Choose</source>
        <translation>Выбрать</translation>
    </message>
    <message>
        <source>Field selection</source>
        <translation>Выбор поля</translation>
    </message>
</context>
<context>
    <name>PresetTexts</name>
    <message>
        <source>Filter...</source>
        <translation>Фильтр…</translation>
    </message>
    <message>
        <source>Clear filter</source>
        <translation>Снять фильтр</translation>
    </message>
    <message>
        <source>Group</source>
        <translation>Группировать</translation>
    </message>
    <message>
        <source>Ungroup</source>
        <translation>Убрать группировку</translation>
    </message>
    <message>
        <source>Collapse all groups</source>
        <translation>Свернуть все группы</translation>
    </message>
    <message>
        <source>Expand all groups</source>
        <translation>Развернуть все группы</translation>
    </message>
    <message>
        <source>Auto sum</source>
        <translation>Автосумма</translation>
    </message>
    <message>
        <source>Remove auto sum</source>
        <translation>Убрать автосумму</translation>
    </message>
    <message>
        <source>Sort ascending</source>
        <translation>Сортировать по возрастанию</translation>
    </message>
    <message>
        <source>Sort descending</source>
        <translation>Сортировать по убыванию</translation>
    </message>
    <message>
        <source>Reset sorting</source>
        <translation>Сбросить сортировку</translation>
    </message>
    <message>
        <source>Filter: </source>
        <translation>Фильтр: </translation>
    </message>
    <message>
        <source>Operator</source>
        <translation>Оператор</translation>
    </message>
    <message>
        <source>Between (inclusive)</source>
        <translation>Между (включительно)</translation>
    </message>
    <message>
        <source>From</source>
        <translation>От</translation>
    </message>
    <message>
        <source>To</source>
        <translation>До</translation>
    </message>
    <message>
        <source>Value</source>
        <translation>Значение</translation>
    </message>
    <message>
        <source>Apply</source>
        <translation>Применить</translation>
    </message>
    <message>
        <source>Equals</source>
        <translation>Равно</translation>
    </message>
    <message>
        <source>Not equal</source>
        <translation>Не равно</translation>
    </message>
    <message>
        <source>Less than</source>
        <translation>Меньше</translation>
    </message>
    <message>
        <source>Less than or equal</source>
        <translation>Меньше или равно</translation>
    </message>
    <message>
        <source>Greater than</source>
        <translation>Больше</translation>
    </message>
    <message>
        <source>Greater than or equal</source>
        <translation>Больше или равно</translation>
    </message>
    <message>
        <source>Contains</source>
        <translation>Содержит</translation>
    </message>
    <message>
        <source>In list (comma-separated)</source>
        <translation>В списке (через запятую)</translation>
    </message>
    <message>
        <source>Not in list (comma-separated)</source>
        <translation>Не в списке (через запятую)</translation>
    </message>
    <message>
        <source>Empty</source>
        <translation>Пусто</translation>
    </message>
    <message>
        <source>Not empty</source>
        <translation>Не пусто</translation>
    </message>
    <message>
        <source>Enter both range boundaries</source>
        <translation>Укажите обе границы диапазона</translation>
    </message>
    <message>
        <source>The lower boundary must not exceed the upper boundary</source>
        <translation>Нижняя граница не должна превышать верхнюю</translation>
    </message>
    <message>
        <source>Invalid date</source>
        <translation>Неверная дата</translation>
    </message>
    <message>
        <source>Invalid date and time</source>
        <translation>Неверная дата и время</translation>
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
        <source>Retry</source>
        <translation>Повторить</translation>
    </message>
    <message>
        <source>Presets</source>
        <translation>Пресеты</translation>
    </message>
    <message>
        <source>Templates</source>
        <translation>Шаблоны</translation>
    </message>
    <message>
        <source>Close</source>
        <translation>Закрыть</translation>
    </message>
    <message>
        <source>New</source>
        <translation>Новый</translation>
    </message>
    <message>
        <source> fields</source>
        <translation> полей</translation>
    </message>
    <message>
        <source>Write preset to template</source>
        <translation>Записать пресет в шаблон</translation>
    </message>
    <message>
        <source>Edit preset</source>
        <translation>Редактировать пресет</translation>
    </message>
    <message>
        <source>Delete preset</source>
        <translation>Удалить пресет</translation>
    </message>
    <message>
        <source>No templates</source>
        <translation>Шаблонов нет</translation>
    </message>
    <message>
        <source>Load preset from template</source>
        <translation>Загрузить пресет из шаблона</translation>
    </message>
    <message>
        <source>Update template from preset</source>
        <translation>Обновить шаблон из пресета</translation>
    </message>
    <message>
        <source>Delete template</source>
        <translation>Удалить шаблон</translation>
    </message>
    <message>
        <source>The Base preset cannot be deleted.</source>
        <translation>Базовый пресет удалить нельзя.</translation>
    </message>
    <message>
        <source>The Base template cannot be deleted.</source>
        <translation>Шаблон Base удалить нельзя.</translation>
    </message>
    <message>
        <source>No presets to write to template.</source>
        <translation>Нет пресетов для записи в шаблон.</translation>
    </message>
    <message>
        <source>No templates to update.</source>
        <translation>Нет шаблонов для обновления.</translation>
    </message>
    <message>
        <source>Preset creation error</source>
        <translation>Ошибка создания пресета</translation>
    </message>
    <message>
        <source>Delete preset?</source>
        <translation>Удалить пресет?</translation>
    </message>
    <message>
        <source>Preset </source>
        <translation>Пресет </translation>
    </message>
    <message>
        <source> will be deleted.</source>
        <translation> будет удален.</translation>
    </message>
    <message>
        <source>Delete template?</source>
        <translation>Удалить шаблон?</translation>
    </message>
    <message>
        <source>Template </source>
        <translation>Шаблон </translation>
    </message>
    <message>
        <source>Delete</source>
        <translation>Удалить</translation>
    </message>
    <message>
        <source>Write to template</source>
        <translation>Записать в шаблон</translation>
    </message>
    <message>
        <source>Create a new template or update an existing one?</source>
        <translation>Создать новый шаблон или обновить существующий?</translation>
    </message>
    <message>
        <source>New template</source>
        <translation>Новый шаблон</translation>
    </message>
    <message>
        <source>Update template</source>
        <translation>Обновить шаблон</translation>
    </message>
    <message>
        <source>New template name</source>
        <translation>Имя нового шаблона</translation>
    </message>
    <message>
        <source>Name</source>
        <translation>Имя</translation>
    </message>
    <message>
        <source>Choose template</source>
        <translation>Выберите шаблон</translation>
    </message>
    <message>
        <source>Choose preset</source>
        <translation>Выберите пресет</translation>
    </message>
    <message>
        <source>Update template </source>
        <translation>Обновить шаблон </translation>
    </message>
    <message>
        <source>Import template</source>
        <translation>Импорт шаблона</translation>
    </message>
    <message>
        <source>How should the template be applied?</source>
        <translation>Как применить шаблон?</translation>
    </message>
    <message>
        <source>Into new</source>
        <translation>В новый</translation>
    </message>
    <message>
        <source>Into existing</source>
        <translation>В существующий</translation>
    </message>
    <message>
        <source>Preset name</source>
        <translation>Название пресета</translation>
    </message>
    <message>
        <source>New preset</source>
        <translation>Новый пресет</translation>
    </message>
    <message>
        <source>Save</source>
        <translation>Сохранить</translation>
    </message>
    <message>
        <source>Choose at least one field.</source>
        <translation>Выберите хотя бы одно поле.</translation>
    </message>
</context>
<context>
    <name>RelationDialog</name>
    <message>
        <source>New relation</source>
        <translation>Новая связь</translation>
    </message>
    <message>
        <source>Table A</source>
        <translation>Таблица A</translation>
    </message>
    <message>
        <source>Table B</source>
        <translation>Таблица B</translation>
    </message>
    <message>
        <source>Direction</source>
        <translation>Направление</translation>
    </message>
    <message>
        <source>A → B (one to many)</source>
        <translation>A → B (один ко многим)</translation>
    </message>
    <message>
        <source>B → A (one to many)</source>
        <translation>B → A (один ко многим)</translation>
    </message>
    <message>
        <source>A ↔ B (one to one)</source>
        <translation>A ↔ B (один к одному)</translation>
    </message>
    <message>
        <source>Collection name</source>
        <translation>Название коллекции</translation>
    </message>
    <message>
        <source>Relation field (FK) in child</source>
        <translation>Поле связи (FK) в дочерней</translation>
    </message>
    <message>
        <source>Display field</source>
        <translation>Отображаемое поле</translation>
    </message>
    <message>
        <source>FK in table A</source>
        <translation>FK в таблице A</translation>
    </message>
    <message>
        <source>FK in table B</source>
        <translation>FK в таблице B</translation>
    </message>
    <message>
        <source>Cancel</source>
        <translation>Отмена</translation>
    </message>
    <message>
        <source>Create</source>
        <translation>Создать</translation>
    </message>
    <message>
        <source>ID</source>
        <translation>ID</translation>
    </message>
</context>
<context>
    <name>RelationPresetEditorDialog</name>
    <message>
        <source>Columns</source>
        <translation>Колонки</translation>
    </message>
    <message>
        <source>Reset</source>
        <translation>Сбросить</translation>
    </message>
    <message>
        <source>Cancel</source>
        <translation>Отмена</translation>
    </message>
    <message>
        <source>Save</source>
        <translation>Сохранить</translation>
    </message>
</context>
<context>
    <name>RelationSection</name>
    <message>
        <source>Fields</source>
        <translation>Поля</translation>
    </message>
    <message>
        <source>Search</source>
        <translation>Поиск</translation>
    </message>
    <message>
        <source>Add</source>
        <translation>Добавить</translation>
    </message>
    <message>
        <source>Find and attach</source>
        <translation>Найти и привязать</translation>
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
<context>
    <name>RenameRelationDialog</name>
    <message>
        <source>Rename collection</source>
        <translation>Переименовать коллекцию</translation>
    </message>
    <message>
        <source>Collection name</source>
        <translation>Название коллекции</translation>
    </message>
    <message>
        <source>Cancel</source>
        <translation>Отмена</translation>
    </message>
    <message>
        <source>Save</source>
        <translation>Сохранить</translation>
    </message>
</context>
<context>
    <name>RepairReportDialog</name>
    <message>
        <source>Reference check</source>
        <translation>Проверка ссылок</translation>
    </message>
    <message>
        <source>Repair log saved: %1</source>
        <translation>Лог ремонта записан: %1</translation>
    </message>
    <message>
        <source>Details</source>
        <translation>Подробности</translation>
    </message>
    <message>
        <source>More lines: %1</source>
        <translation>Еще строк: %1</translation>
    </message>
    <message>
        <source>OK</source>
        <translation>ОК</translation>
    </message>
</context>
<context>
    <name>ResourceBookingDetailTexts</name>
    <message>
        <source>: fill resource</source>
        <translation>: заполните ресурс</translation>
    </message>
    <message>
        <source>: fill start/end or duration</source>
        <translation>: заполните начало/окончание или длительность</translation>
    </message>
    <message>
        <source>, conflicts: </source>
        <translation>, конфликтов: </translation>
    </message>
</context>
<context>
    <name>ResourceDiagnosticsDialog</name>
    <message>
        <source>Resource rule diagnostics</source>
        <translation>Диагностика ресурсных правил</translation>
    </message>
    <message>
        <source>Period: </source>
        <translation>Период: </translation>
    </message>
    <message>
        <source>No violations found.</source>
        <translation>Нарушений не найдено.</translation>
    </message>
    <message>
        <source>Showing first rows, more: </source>
        <translation>Показаны первые строки, еще: </translation>
    </message>
    <message>
        <source>Close</source>
        <translation>Закрыть</translation>
    </message>
    <message>
        <source>Checked rules: %1. Checked records: %2. Violations: %3. Skipped without interval: %4. Skipped without resource: %5.</source>
        <translation>Проверено правил: %1. Проверено записей: %2. Нарушений: %3. Пропущено без интервала: %4. Пропущено без ресурса: %5.</translation>
    </message>
    <message>
        <source>Open</source>
        <translation>Открыть</translation>
    </message>
</context>
<context>
    <name>ResourceItemDialog</name>
    <message>
        <source>Rule resource</source>
        <translation>Ресурс правила</translation>
    </message>
    <message>
        <source>New resource</source>
        <translation>Новый ресурс</translation>
    </message>
    <message>
        <source>Resource table</source>
        <translation>Таблица ресурса</translation>
    </message>
    <message>
        <source>Resource field in the record</source>
        <translation>Поле ресурса в записи</translation>
    </message>
    <message>
        <source>Empty = 1 or the quantity field</source>
        <translation>Пусто = 1 или поле количества</translation>
    </message>
    <message>
        <source>Fixed capacity</source>
        <translation>Фиксированная вместимость</translation>
    </message>
    <message>
        <source>Enter a whole number</source>
        <translation>Введите целое число</translation>
    </message>
    <message>
        <source>Quantity field in the resource</source>
        <translation>Поле количества в ресурсе</translation>
    </message>
    <message>
        <source>Consumption field in the record</source>
        <translation>Поле расхода в записи</translation>
    </message>
    <message>
        <source>Resource required</source>
        <translation>Ресурс обязателен</translation>
    </message>
    <message>
        <source>Forbid deleting a resource in use</source>
        <translation>Запрещать удаление используемого ресурса</translation>
    </message>
    <message>
        <source>Cancel</source>
        <translation>Отмена</translation>
    </message>
    <message>
        <source>Save</source>
        <translation>Сохранить</translation>
    </message>
    <message>
        <source>Not set</source>
        <translation>Не задано</translation>
    </message>
    <message>
        <source>Not set = 1</source>
        <translation>Не задано = 1</translation>
    </message>
    <message>
        <source>Link: </source>
        <translation>Связь: </translation>
    </message>
</context>
<context>
    <name>ResourceRuleDetails</name>
    <message>
        <source>Edit</source>
        <translation>Изменить</translation>
    </message>
    <message>
        <source>Delete rule</source>
        <translation>Удалить правило</translation>
    </message>
    <message>
        <source>Table: </source>
        <translation>Таблица: </translation>
    </message>
    <message>
        <source>Start: </source>
        <translation>Начало: </translation>
    </message>
    <message>
        <source>End: </source>
        <translation>Конец: </translation>
    </message>
    <message>
        <source>Duration: </source>
        <translation>Длительность: </translation>
    </message>
    <message>
        <source>Policy: </source>
        <translation>Политика: </translation>
    </message>
    <message>
        <source>Enabled</source>
        <translation>Включено</translation>
    </message>
    <message>
        <source>Disabled</source>
        <translation>Отключено</translation>
    </message>
    <message>
        <source>Resources</source>
        <translation>Ресурсы</translation>
    </message>
    <message>
        <source>Resource</source>
        <translation>Ресурс</translation>
    </message>
    <message>
        <source>The rule has no resources set up.</source>
        <translation>Ресурсы правила не настроены.</translation>
    </message>
    <message>
        <source>Delete</source>
        <translation>Удалить</translation>
    </message>
    <message>
        <source>Field: </source>
        <translation>Поле: </translation>
    </message>
    <message>
        <source>, required</source>
        <translation>, обязательно</translation>
    </message>
    <message>
        <source>, deleting a resource in use is forbidden</source>
        <translation>, запрет удаления используемого ресурса</translation>
    </message>
    <message>
        <source>, capacity: </source>
        <translation>, вместимость: </translation>
    </message>
    <message>
        <source>, quantity field: </source>
        <translation>, поле количества: </translation>
    </message>
    <message>
        <source>, consumption: </source>
        <translation>, расход: </translation>
    </message>
</context>
<context>
    <name>ResourceRuleDialog</name>
    <message>
        <source>Rule</source>
        <translation>Правило</translation>
    </message>
    <message>
        <source>New rule</source>
        <translation>Новое правило</translation>
    </message>
    <message>
        <source>Name</source>
        <translation>Название</translation>
    </message>
    <message>
        <source>Table of records</source>
        <translation>Таблица записей</translation>
    </message>
    <message>
        <source>Start field</source>
        <translation>Поле начала</translation>
    </message>
    <message>
        <source>End field</source>
        <translation>Поле окончания</translation>
    </message>
    <message>
        <source>Duration field</source>
        <translation>Поле длительности</translation>
    </message>
    <message>
        <source>On conflict</source>
        <translation>При конфликте</translation>
    </message>
    <message>
        <source>Rule enabled</source>
        <translation>Правило включено</translation>
    </message>
    <message>
        <source>Cancel</source>
        <translation>Отмена</translation>
    </message>
    <message>
        <source>Save</source>
        <translation>Сохранить</translation>
    </message>
    <message>
        <source>Not set</source>
        <translation>Не задано</translation>
    </message>
    <message>
        <source>For a strict check, set an end or a duration.</source>
        <translation>Для строгой проверки укажите окончание или длительность.</translation>
    </message>
    <message>
        <source>Block</source>
        <translation>Блокировать</translation>
    </message>
    <message>
        <source>Warn</source>
        <translation>Предупреждать</translation>
    </message>
    <message>
        <source>Allow</source>
        <translation>Разрешать</translation>
    </message>
</context>
<context>
    <name>ResourceRulesController</name>
    <message>
        <source>The database is not open.</source>
        <translation>База данных не открыта.</translation>
    </message>
    <message>
        <source>Resource rule change failed: </source>
        <translation>Не удалось изменить ресурсное правило: </translation>
    </message>
    <message>
        <source>The booking indexes could not be built: </source>
        <translation>Не удалось построить индексы бронирований: </translation>
    </message>
    <message>
        <source>The table of this rule no longer exists.</source>
        <translation>Таблица этого правила больше не существует.</translation>
    </message>
    <message>
        <source>The table of this resource no longer exists.</source>
        <translation>Таблица этого ресурса больше не существует.</translation>
    </message>
    <message>
        <source>Could not run diagnostics: </source>
        <translation>Не удалось выполнить диагностику: </translation>
    </message>
</context>
<context>
    <name>ResourceRulesDialog</name>
    <message>
        <source>Cancel</source>
        <translation>Отмена</translation>
    </message>
</context>
<context>
    <name>ResourceRulesPage</name>
    <message>
        <source>Back</source>
        <translation>Назад</translation>
    </message>
    <message>
        <source>Resource rules</source>
        <translation>Ресурсные правила</translation>
    </message>
    <message>
        <source>Add rule</source>
        <translation>Добавить правило</translation>
    </message>
    <message>
        <source>Diagnostics</source>
        <translation>Диагностика</translation>
    </message>
    <message>
        <source>No rules set up.</source>
        <translation>Правила не настроены.</translation>
    </message>
    <message>
        <source>Select or create a rule.</source>
        <translation>Выберите или создайте правило.</translation>
    </message>
    <message>
        <source>Delete the rule?</source>
        <translation>Удалить правило?</translation>
    </message>
    <message>
        <source>Delete</source>
        <translation>Удалить</translation>
    </message>
</context>
<context>
    <name>RuleDialog</name>
    <message>
        <source>Rule</source>
        <translation>Правило</translation>
    </message>
    <message>
        <source>Settings</source>
        <translation>Настройки</translation>
    </message>
    <message>
        <source>Code</source>
        <translation>Код</translation>
    </message>
    <message>
        <source>Cancel</source>
        <translation>Отмена</translation>
    </message>
    <message>
        <source>Save</source>
        <translation>Сохранить</translation>
    </message>
    <message>
        <source>Type</source>
        <translation>Тип</translation>
    </message>
    <message>
        <source>Block field edit</source>
        <translation>Запрет изменения поля</translation>
    </message>
    <message>
        <source>Block record edit</source>
        <translation>Запрет изменения записи</translation>
    </message>
    <message>
        <source>Block record delete</source>
        <translation>Запрет удаления записи</translation>
    </message>
    <message>
        <source>Field</source>
        <translation>Поле</translation>
    </message>
    <message>
        <source>Exceptions (fields that can be changed)</source>
        <translation>Исключения (поля, которые можно менять)</translation>
    </message>
    <message>
        <source>Select fields</source>
        <translation>Выбрать поля</translation>
    </message>
    <message>
        <source>Condition (SQL expression)</source>
        <translation>Условие (SQL выражение)</translation>
    </message>
    <message>
        <source>Condition builder</source>
        <translation>Конструктор условия</translation>
    </message>
    <message>
        <source>User message</source>
        <translation>Сообщение пользователю</translation>
    </message>
    <message>
        <source>Enabled</source>
        <translation>Включено</translation>
    </message>
    <message>
        <source>Exceptions</source>
        <translation>Исключения</translation>
    </message>
    <message>
        <source>JSON format error.</source>
        <translation>Ошибка формата JSON.</translation>
    </message>
    <message>
        <source>Rule code must be a JSON object.</source>
        <translation>Код правила должен быть JSON-объектом.</translation>
    </message>
    <message>
        <source>when is required.</source>
        <translation>when обязателен.</translation>
    </message>
    <message>
        <source>field is required for scope=field.</source>
        <translation>field обязателен для scope=field.</translation>
    </message>
</context>
<context>
    <name>RuleForm</name>
    <message>
        <source>Resource rule</source>
        <translation>Правило ресурсов</translation>
    </message>
</context>
<context>
    <name>SectionHeaderWithJoin</name>
    <message>
        <source>Clear filter</source>
        <translation>Снять фильтр</translation>
    </message>
    <message>
        <source>Join</source>
        <translation>Сочетание</translation>
    </message>
    <message>
        <source>AND</source>
        <translation>И</translation>
    </message>
    <message>
        <source>OR</source>
        <translation>ИЛИ</translation>
    </message>
</context>
<context>
    <name>SettingsAppearanceSection</name>
    <message>
        <source>App background</source>
        <translation>Фон приложения</translation>
    </message>
    <message>
        <source>Top bar</source>
        <translation>Верхняя панель</translation>
    </message>
    <message>
        <source>Grid header</source>
        <translation>Заголовок грида</translation>
    </message>
    <message>
        <source>Groups</source>
        <translation>Группы</translation>
    </message>
    <message>
        <source>Grid stripes</source>
        <translation>Полосы грида</translation>
    </message>
    <message>
        <source>Selected row</source>
        <translation>Выбранная строка</translation>
    </message>
    <message>
        <source>Sidebar (active)</source>
        <translation>Сайдбар (активная)</translation>
    </message>
    <message>
        <source>Buttons</source>
        <translation>Кнопки</translation>
    </message>
    <message>
        <source>Red</source>
        <translation>Красный</translation>
    </message>
    <message>
        <source>Orange</source>
        <translation>Оранжевый</translation>
    </message>
    <message>
        <source>Yellow</source>
        <translation>Желтый</translation>
    </message>
    <message>
        <source>Green</source>
        <translation>Зеленый</translation>
    </message>
    <message>
        <source>Cyan</source>
        <translation>Бирюзовый</translation>
    </message>
    <message>
        <source>Blue</source>
        <translation>Синий</translation>
    </message>
    <message>
        <source>Purple</source>
        <translation>Фиолетовый</translation>
    </message>
    <message>
        <source>Black and white</source>
        <translation>Черно-белый</translation>
    </message>
    <message>
        <source>Appearance</source>
        <translation>Оформление</translation>
    </message>
    <message>
        <source>Theme, language, and samples</source>
        <translation>Выбор темы, языка и пробники</translation>
    </message>
    <message>
        <source>Language</source>
        <translation>Язык</translation>
    </message>
    <message>
        <source>System</source>
        <translation>Системный</translation>
    </message>
    <message>
        <source>Russian</source>
        <translation>Русский</translation>
    </message>
    <message>
        <source>Dark mode</source>
        <translation>Ночной режим</translation>
    </message>
    <message>
        <source>Off</source>
        <translation>Выкл</translation>
    </message>
    <message>
        <source>Auto</source>
        <translation>Авто</translation>
    </message>
    <message>
        <source>On</source>
        <translation>Вкл</translation>
    </message>
    <message>
        <source>Theme (8 colors)</source>
        <translation>Тема (8 цветов)</translation>
    </message>
    <message>
        <source>Samples</source>
        <translation>Пробники</translation>
    </message>
    <message>
        <source>Example</source>
        <translation>Пример</translation>
    </message>
</context>
<context>
    <name>SettingsCloudController</name>
    <message>
        <source>Cloud storage: no data</source>
        <translation>Облачное хранилище: нет данных</translation>
    </message>
    <message>
        <source>Cloud storage: </source>
        <translation>Облачное хранилище: </translation>
    </message>
    <message>
        <source> of </source>
        <translation> из </translation>
    </message>
    <message>
        <source>Cloud storage limit reached. Delete unused cloud databases or contact support.</source>
        <translation>Достигнут лимит облачного хранилища. Удалите ненужные облачные БД или обратитесь в поддержку.</translation>
    </message>
    <message>
        <source>Cloud storage is almost full.</source>
        <translation>Облачное хранилище почти заполнено.</translation>
    </message>
    <message>
        <source>Invalid username or password.</source>
        <translation>Неверное имя или пароль.</translation>
    </message>
    <message>
        <source>Enter e-mail and password.</source>
        <translation>Введите e-mail и пароль.</translation>
    </message>
    <message>
        <source>Invalid API key or API access is disabled.</source>
        <translation>Неверный API ключ или доступ к API запрещен.</translation>
    </message>
    <message>
        <source>Could not authorize in cloud. Check connection settings.</source>
        <translation>Не удалось авторизоваться в облаке. Проверьте настройки подключения.</translation>
    </message>
    <message>
        <source>Could not authorize in cloud. Sign in again.</source>
        <translation>Не удалось авторизоваться в облаке. Повторите вход.</translation>
    </message>
    <message>
        <source>No connection to the server. Check internet and API URL.</source>
        <translation>Нет связи с сервером. Проверьте интернет и адрес API.</translation>
    </message>
    <message>
        <source>Could not establish a secure connection to the server.</source>
        <translation>Не удалось установить защищенное соединение с сервером.</translation>
    </message>
    <message>
        <source>HTTP error while contacting cloud.</source>
        <translation>Ошибка HTTP при обращении к облаку.</translation>
    </message>
    <message>
        <source>Unknown cloud connection error.</source>
        <translation>Неизвестная ошибка подключения к облаку.</translation>
    </message>
    <message>
        <source>Could not store the cloud connection: </source>
        <translation>Не удалось сохранить подключение к облаку: </translation>
    </message>
    <message>
        <source>Server connection: fill URL and API key.</source>
        <translation>Связь с сервером: заполните URL и API ключ.</translation>
    </message>
    <message>
        <source>Server connection: ok</source>
        <translation>Связь с сервером: ok</translation>
    </message>
    <message>
        <source>Server connection: </source>
        <translation>Связь с сервером: </translation>
    </message>
    <message>
        <source>Account: fill E-mail and password.</source>
        <translation>Учетная запись: заполните E-mail и пароль.</translation>
    </message>
    <message>
        <source>Account: </source>
        <translation>Учетная запись: </translation>
    </message>
    <message>
        <source>Account: ok</source>
        <translation>Учетная запись: ok</translation>
    </message>
    <message>
        <source>Database is not open.</source>
        <translation>База не открыта.</translation>
    </message>
    <message>
        <source>The current database is already local and is not linked to cloud.</source>
        <translation>Текущая БД уже локальная и не привязана к облаку.</translation>
    </message>
    <message>
        <source>Could not unlink the database: </source>
        <translation>Не удалось отвязать базу: </translation>
    </message>
    <message>
        <source>DB unlinked from cloud. It is now a local database.</source>
        <translation>БД отвязана от облака. Теперь это локальная база.</translation>
    </message>
    <message>
        <source>Diagnostics copied to clipboard.</source>
        <translation>Диагностика скопирована в буфер обмена.</translation>
    </message>
    <message>
        <source>Could not read the cloud connection: </source>
        <translation>Не удалось прочитать подключение к облаку: </translation>
    </message>
</context>
<context>
    <name>SettingsCloudSection</name>
    <message>
        <source>Account connection</source>
        <translation>Подключение аккаунта</translation>
    </message>
    <message>
        <source>Read about Cloud capabilities in the User Guide</source>
        <translation>Подробно о возможностях облака — в Руководстве пользователя</translation>
    </message>
    <message>
        <source>Select server</source>
        <translation>Выбрать сервер</translation>
    </message>
    <message>
        <source>Data will be stored on the selected server.</source>
        <translation>Данные будут храниться на выбранном сервере.</translation>
    </message>
    <message>
        <source>API key</source>
        <translation>API ключ</translation>
    </message>
    <message>
        <source>Password</source>
        <translation>Пароль</translation>
    </message>
    <message>
        <source>Refresh status</source>
        <translation>Обновить статус</translation>
    </message>
    <message>
        <source>Unlink current DB from cloud</source>
        <translation>Отвязать текущую БД от облака</translation>
    </message>
    <message>
        <source>Removes the link between the current local DB and cloud. Local DB data is preserved.</source>
        <translation>Удаляет связь текущей локальной БД с облачной. Данные в локальной БД сохраняются.</translation>
    </message>
    <message>
        <source>Local device identity</source>
        <translation>Локальная идентификация устройства</translation>
    </message>
    <message>
        <source>Copy diagnostics</source>
        <translation>Скопировать диагностику</translation>
    </message>
    <message>
        <source>not issued</source>
        <translation>не выдан</translation>
    </message>
    <message>
        <source>not created</source>
        <translation>не создан</translation>
    </message>
    <message>
        <source>not linked</source>
        <translation>не связана</translation>
    </message>
    <message>
        <source>Local counter</source>
        <translation>Локальный счетчик</translation>
    </message>
    <message>
        <source>The local DB will remain on this device and become local.</source>
        <translation>Локальная БД останется на устройстве и станет локальной.</translation>
    </message>
    <message>
        <source>Cloud copy </source>
        <translation>Облачная копия </translation>
    </message>
    <message>
        <source> will not be deleted.</source>
        <translation> удалена не будет.</translation>
    </message>
    <message>
        <source>Unconfirmed local changes: </source>
        <translation>Неподтвержденных локальных изменений: </translation>
    </message>
    <message>
        <source>. They will remain in the log after unlinking.</source>
        <translation>. Они останутся в журнале после отвязки.</translation>
    </message>
    <message>
        <source>Unlink DB from cloud?</source>
        <translation>Отвязать БД от облака?</translation>
    </message>
    <message>
        <source>Cancel</source>
        <translation>Отмена</translation>
    </message>
    <message>
        <source>Unlink</source>
        <translation>Отвязать</translation>
    </message>
</context>
<context>
    <name>SettingsBody</name>
    <message>
        <source>Guide</source>
        <translation>Руководство</translation>
    </message>
    <message>
        <source>Maintenance</source>
        <translation>Обслуживание</translation>
    </message>
    <message>
        <source>Refresh formulas and relations</source>
        <translation>Обновление формул и связей</translation>
    </message>
    <message>
        <source>Refresh relations</source>
        <translation>Обновление связей</translation>
    </message>
    <message>
        <source>Recalculate dependencies and triggers for the whole DB</source>
        <translation>Пересчитать зависимости и триггеры по всей БД</translation>
    </message>
    <message>
        <source>Save state hash</source>
        <translation>Сохранить хэш состояния</translation>
    </message>
    <message>
        <source>Builder</source>
        <translation>Билдер</translation>
    </message>
    <message>
        <source>Create and configure DB</source>
        <translation>Создание и настройка БД</translation>
    </message>
    <message>
        <source>Builder entry</source>
        <translation>Вход в билдер</translation>
    </message>
    <message>
        <source>Logging</source>
        <translation>Ведение логов</translation>
    </message>
    <message>
        <source>Contact support</source>
        <translation>Написать в поддержку</translation>
    </message>
    <message>
        <source>Snapshot is not saved</source>
        <translation>Снимок не сохранен</translation>
    </message>
    <message>
        <source>Saved: </source>
        <translation>Сохранен: </translation>
    </message>
    <message>
        <source>Database is not open.</source>
        <translation>База не открыта.</translation>
    </message>
    <message>
        <source>Could not calculate hash.</source>
        <translation>Не удалось вычислить хэш.</translation>
    </message>
    <message>
        <source>Could not save state hash: </source>
        <translation>Не удалось сохранить хэш состояния: </translation>
    </message>
    <message>
        <source>State hash saved.</source>
        <translation>Хэш состояния сохранен.</translation>
    </message>
    <message>
        <source>Got it</source>
        <translation>Понятно</translation>
    </message>
    <message>
        <source>Could not refresh relations: </source>
        <translation>Не удалось обновить связи: </translation>
    </message>
    <message>
        <source>Passes: </source>
        <translation>Проходов: </translation>
    </message>
    <message>
        <source>Changes: </source>
        <translation>Изменений: </translation>
    </message>
    <message>
        <source>Reference repair: </source>
        <translation>Ремонт ссылок: </translation>
    </message>
    <message>
        <source>Errors: </source>
        <translation>Ошибок: </translation>
    </message>
    <message>
        <source>Stability: </source>
        <translation>Стабильность: </translation>
    </message>
    <message>
        <source>reached</source>
        <translation>достигнута</translation>
    </message>
    <message>
        <source>not reached</source>
        <translation>не достигнута</translation>
    </message>
    <message>
        <source>Support request</source>
        <translation>Обращение</translation>
    </message>
    <message>
        <source>not created</source>
        <translation>не создан</translation>
    </message>
    <message>
        <source>Could not open the mail client.</source>
        <translation>Не удалось открыть почтовый клиент.</translation>
    </message>
</context>
<context>
    <name>SettingsDialog</name>
    <message>
        <source>Settings</source>
        <translation>Настройки</translation>
    </message>
    <message>
        <source>Close</source>
        <translation>Закрыть</translation>
    </message>
</context>
<context>
    <name>SettingsUpdateSection</name>
    <message>
        <source>Loading version info</source>
        <translation>Загрузка сведений о версии</translation>
    </message>
    <message>
        <source>Version %1 is available</source>
        <translation>Доступна версия %1</translation>
    </message>
    <message>
        <source>The current version is installed</source>
        <translation>Установлена актуальная версия</translation>
    </message>
    <message>
        <source>Never checked</source>
        <translation>Ещё не выполнялась</translation>
    </message>
    <message>
        <source>Updates</source>
        <translation>Обновления</translation>
    </message>
    <message>
        <source>Current version</source>
        <translation>Текущая версия</translation>
    </message>
    <message>
        <source>Latest known version</source>
        <translation>Последняя известная версия</translation>
    </message>
    <message>
        <source>Check interval</source>
        <translation>Интервал проверки</translation>
    </message>
    <message>
        <source>Last check</source>
        <translation>Последняя проверка</translation>
    </message>
    <message>
        <source> days (limit 1..30)</source>
        <translation> дн. (ограничение 1..30)</translation>
    </message>
    <message>
        <source>Release info</source>
        <translation>Информация о релизе</translation>
    </message>
    <message>
        <source>Check now</source>
        <translation>Проверить сейчас</translation>
    </message>
    <message>
        <source>Download</source>
        <translation>Скачать</translation>
    </message>
    <message>
        <source>Version history</source>
        <translation>История версий</translation>
    </message>
    <message>
        <source>History has not been loaded yet.</source>
        <translation>История пока не загружена.</translation>
    </message>
</context>
<context>
    <name>SourceDialog</name>
    <message>
        <source>Source</source>
        <translation>Источник</translation>
    </message>
    <message>
        <source>New source</source>
        <translation>Новый источник</translation>
    </message>
    <message>
        <source>Table</source>
        <translation>Таблица</translation>
    </message>
    <message>
        <source>Stand alone</source>
        <translation>Разовые</translation>
    </message>
    <message>
        <source>Timeline</source>
        <translation>Таймлайн</translation>
    </message>
    <message>
        <source>Duration field</source>
        <translation>Поле длительности</translation>
    </message>
    <message>
        <source>Success field</source>
        <translation>Поле успешности</translation>
    </message>
    <message>
        <source>Day-event flag</source>
        <translation>Флаг &quot;событие дня&quot;</translation>
    </message>
    <message>
        <source>Start field</source>
        <translation>Поле начала</translation>
    </message>
    <message>
        <source>End field</source>
        <translation>Поле окончания</translation>
    </message>
    <message>
        <source>Title field</source>
        <translation>Поле заголовка</translation>
    </message>
    <message>
        <source>Record filter</source>
        <translation>Фильтр записей</translation>
    </message>
    <message>
        <source>Condition</source>
        <translation>Условие</translation>
    </message>
    <message>
        <source>No filter</source>
        <translation>Без фильтра</translation>
    </message>
    <message>
        <source>Field is not empty</source>
        <translation>Поле заполнено</translation>
    </message>
    <message>
        <source>Boolean equals</source>
        <translation>Да/Нет равно</translation>
    </message>
    <message>
        <source>Field equals</source>
        <translation>Поле равно</translation>
    </message>
    <message>
        <source>Field</source>
        <translation>Поле</translation>
    </message>
    <message>
        <source>Value</source>
        <translation>Значение</translation>
    </message>
    <message>
        <source>Event card</source>
        <translation>Карточка события</translation>
    </message>
    <message>
        <source>Save</source>
        <translation>Сохранить</translation>
    </message>
    <message>
        <source>Not set</source>
        <translation>Не задано</translation>
    </message>
    <message>
        <source>By source setting</source>
        <translation>По настройке источника</translation>
    </message>
    <message>
        <source>true / false</source>
        <translation>1 / 0</translation>
    </message>
    <message>
        <source>Primary line</source>
        <translation>Основная строка</translation>
    </message>
    <message>
        <source>Main event line. It is shown first in day, week, month cards and lists. Use it for the client name, task, or main event title.</source>
        <translation>Главная строка события. Показывается первой в карточках дня, недели, месяца и списках. Обычно сюда ставят имя клиента, задачу или основное название события.</translation>
    </message>
    <message>
        <source>Secondary line</source>
        <translation>Дополнительная строка</translation>
    </message>
    <message>
        <source>Second event line. It is shown below the primary line when the card has enough space. Use it for topic, note, status, or supporting field.</source>
        <translation>Вторая строка события. Показывается под основной строкой, если в карточке достаточно места. Подходит для темы, комментария, статуса или поясняющего поля.</translation>
    </message>
    <message>
        <source>Compact view (month and small slots)</source>
        <translation>Компактный вид (месяц и маленькие слоты)</translation>
    </message>
    <message>
        <source>Short event version for tight spaces: month view, small time slots, and dense grids. Pick one or two most recognizable fields.</source>
        <translation>Короткая версия события для мест, где мало пространства: месяц, маленькие временные слоты и плотные сетки. Лучше выбирать 1-2 самых узнаваемых поля.</translation>
    </message>
    <message>
        <source>Badges (short labels below lines)</source>
        <translation>Бейджи (короткие метки под строками)</translation>
    </message>
    <message>
        <source>Short extra labels below the main event lines. Use them for status, type, result, or priority. Avoid long text fields here.</source>
        <translation>Короткие дополнительные метки под основными строками события. Подходят для статуса, типа, результата или приоритета. Длинные текстовые поля здесь лучше не использовать.</translation>
    </message>
</context>
<context>
    <name>SyncLogDialog</name>
    <message>
        <source>sync_log (latest 200)</source>
        <translation>sync_log (последние 200)</translation>
    </message>
    <message>
        <source>Copy</source>
        <translation>Скопировать</translation>
    </message>
    <message>
        <source>sync_log is empty</source>
        <translation>sync_log пуст</translation>
    </message>
    <message>
        <source>Could not read sync_log:
</source>
        <translation>Не удалось прочитать sync_log:
</translation>
    </message>
    <message>
        <source>sync_log copied</source>
        <translation>sync_log скопирован</translation>
    </message>
</context>
<context>
    <name>TemplateUpdateDialog</name>
    <message>
        <source>A database backup was created before applying changes.</source>
        <translation>Резервная копия БД создана перед применением изменений.</translation>
    </message>
    <message>
        <source>Apply Expert Override</source>
        <translation>Применить Expert Override</translation>
    </message>
    <message>
        <source>Apply Safe</source>
        <translation>Применить Safe</translation>
    </message>
    <message>
        <source>Applying template changes...</source>
        <translation>Применяю изменения из шаблона...</translation>
    </message>
    <message>
        <source>Cancel</source>
        <translation>Отмена</translation>
    </message>
    <message>
        <source>Close</source>
        <translation>Закрыть</translation>
    </message>
    <message>
        <source>Confirm Expert Override</source>
        <translation>Подтвердить Expert Override</translation>
    </message>
    <message>
        <source>Continue</source>
        <translation>Продолжить</translation>
    </message>
    <message>
        <source>Database &quot;%1&quot; metadata was forcibly overwritten from the template.</source>
        <translation>Мета БД &quot;%1&quot; принудительно перезаписана из шаблона.</translation>
    </message>
    <message>
        <source>Database &quot;%1&quot; structure was updated from the template.</source>
        <translation>Структура БД &quot;%1&quot; обновлена из шаблона.</translation>
    </message>
    <message>
        <source>Expert Override is unavailable. Hold Alt for details.</source>
        <translation>Expert Override недоступен. Удерживайте Alt для деталей.</translation>
    </message>
    <message>
        <source>Expert Override is unavailable. Open expert mode with the button below for details.</source>
        <translation>Expert Override недоступен. Откройте expert-режим кнопкой ниже для деталей.</translation>
    </message>
    <message>
        <source>Expert mode</source>
        <translation>Expert режим</translation>
    </message>
    <message>
        <source>Expert mode blockers:</source>
        <translation>Блокеры expert режима:</translation>
    </message>
    <message>
        <source>Expert mode warnings:</source>
        <translation>Предупреждения expert режима:</translation>
    </message>
    <message>
        <source>Extra fields in DB: </source>
        <translation>Доп. полей в БД: </translation>
    </message>
    <message>
        <source>Extra tables in DB: </source>
        <translation>Доп. таблиц в БД: </translation>
    </message>
    <message>
        <source>Fields to add: </source>
        <translation>Полей добавить: </translation>
    </message>
    <message>
        <source>For Expert Override, hold Alt.</source>
        <translation>Для Expert Override удерживайте Alt.</translation>
    </message>
    <message>
        <source>For Expert Override, open expert mode with the button below.</source>
        <translation>Для Expert Override откройте expert-режим кнопкой ниже.</translation>
    </message>
    <message>
        <source>Forced metadata overwrite is available.</source>
        <translation>Принудительная перезапись меты доступна.</translation>
    </message>
    <message>
        <source>Forced metadata overwrite is unavailable.</source>
        <translation>Принудительная перезапись меты недоступна.</translation>
    </message>
    <message>
        <source>Indexes to create: </source>
        <translation>Индексов создать: </translation>
    </message>
    <message>
        <source>Later</source>
        <translation>Позже</translation>
    </message>
    <message>
        <source>Local update completed, but sending structure to cloud failed: </source>
        <translation>Локальное обновление выполнено, но отправка структуры в облако не удалась: </translation>
    </message>
    <message>
        <source>Local update completed. Before the next cloud database open, send the new structure to cloud.</source>
        <translation>Локальное обновление выполнено. Перед следующим открытием облачной БД отправьте новую структуру в облако.</translation>
    </message>
    <message>
        <source>Meta rows to write: </source>
        <translation>Meta-строк записать: </translation>
    </message>
    <message>
        <source>Safe mode</source>
        <translation>Safe режим</translation>
    </message>
    <message>
        <source>Safe mode blockers:</source>
        <translation>Блокеры safe режима:</translation>
    </message>
    <message>
        <source>Safe mode warnings:</source>
        <translation>Предупреждения safe режима:</translation>
    </message>
    <message>
        <source>Safe update is available.</source>
        <translation>Безопасное обновление доступно.</translation>
    </message>
    <message>
        <source>Safe update is unavailable.</source>
        <translation>Безопасное обновление недоступно.</translation>
    </message>
    <message>
        <source>Send to cloud</source>
        <translation>Отправить в облако</translation>
    </message>
    <message>
        <source>Send update to cloud?</source>
        <translation>Отправить обновление в облако?</translation>
    </message>
    <message>
        <source>Tables to create: </source>
        <translation>Таблиц создать: </translation>
    </message>
    <message>
        <source>Target DB</source>
        <translation>Целевая БД</translation>
    </message>
    <message>
        <source>Target database &quot;%1&quot; is not linked to this template family. Metadata will be forcibly overwritten from the template over the current database.</source>
        <translation>Целевая БД &quot;%1&quot; не привязана к этой template family. Мета будет принудительно перезаписана из шаблона поверх текущей БД.</translation>
    </message>
    <message>
        <source>The local database structure has already been updated from the template. To prevent cloud from restoring the old schema on next open, send the updated structure to cloud now.</source>
        <translation>Локальная структура БД уже обновлена из шаблона. Чтобы облако не восстановило старую схему при следующем открытии, отправьте обновленную структуру в облако сейчас.</translation>
    </message>
    <message>
        <source>Update completed</source>
        <translation>Обновление завершено</translation>
    </message>
    <message>
        <source>Update: </source>
        <translation>Обновление: </translation>
    </message>
    <message>
        <source>Updated structure sent to cloud.</source>
        <translation>Обновленная структура отправлена в облако.</translation>
    </message>
</context>
<context>
    <name>TextFieldEditor</name>
    <message>
        <source>Hide</source>
        <translation>Скрыть</translation>
    </message>
    <message>
        <source>Show</source>
        <translation>Показать</translation>
    </message>
    <message>
        <source>Open link</source>
        <translation>Открыть ссылку</translation>
    </message>
    <message>
        <source>Write email</source>
        <translation>Написать письмо</translation>
    </message>
</context>
<context>
    <name>TextPromptDialog</name>
    <message>
        <source>Save</source>
        <translation>Сохранить</translation>
    </message>
</context>
<context>
    <name>TopBar</name>
    <message>
        <source>Updating the structure from the cloud</source>
        <translation>Обновление структуры из облака</translation>
    </message>
    <message>
        <source>Waiting for the cloud server: the changes that still fit the new structure are sent, then the cloud database is downloaded and this one is rebuilt from it. On a slow connection this takes a few minutes.</source>
        <translation>Ждём облачный сервер: сначала отправляются изменения, которые подходят к новой структуре, затем загружается облачная база данных, и эта база пересобирается по ней. При медленном соединении это занимает несколько минут.</translation>
    </message>
    <message>
        <source>Structure update cancelled; the database was not rebuilt.</source>
        <translation>Обновление структуры отменено; база данных не пересобрана.</translation>
    </message>
    <message>
        <source>Cloud changes set aside: %1.</source>
        <translation>Отложено изменений из облака: %1.</translation>
    </message>
    <message>
        <source>Bulk update data</source>
        <translation>Массовое обновление данных</translation>
    </message>
    <message>
        <source>Export data to CSV</source>
        <translation>Выгрузить данные в CSV</translation>
    </message>
    <message>
        <source>Exit Builder</source>
        <translation>Выйти из билдера</translation>
    </message>
    <message>
        <source>Check links</source>
        <translation>Проверить ссылки</translation>
    </message>
    <message>
        <source>Guide</source>
        <translation>Руководство</translation>
    </message>
    <message>
        <source>Settings</source>
        <translation>Настройки</translation>
    </message>
    <message>
        <source>Templates</source>
        <translation>Шаблоны</translation>
    </message>
    <message>
        <source>Change database</source>
        <translation>Сменить базу</translation>
    </message>
    <message>
        <source>Right-click to copy</source>
        <translation>Правый клик — скопировать</translation>
    </message>
    <message>
        <source>Database actions</source>
        <translation>Действия с базой</translation>
    </message>
    <message>
        <source>Copied</source>
        <translation>Скопировано</translation>
    </message>
    <message>
        <source>The tables screen is not ready yet. Try again in a second.</source>
        <translation>Экран таблиц ещё не готов. Повторите через секунду.</translation>
    </message>
    <message>
        <source>Database structure updated from cloud. Changes sent: %1.</source>
        <translation>Структура БД обновлена из облака. Отправлено изменений: %1.</translation>
    </message>
    <message>
        <source>Changes that no longer fit (%1) are kept in the copy %2.</source>
        <translation>Изменения, которые больше не подходят (%1), сохранены в копии %2.</translation>
    </message>
    <message>
        <source>Updating the database structure from the cloud…</source>
        <translation>Обновление структуры базы из облака…</translation>
    </message>
    <message>
        <source>The database was not updated; the cloud details tell why.</source>
        <translation>База не обновлена; причина указана в сведениях об облаке.</translation>
    </message>
</context>
<context>
    <name>TriggerRowEditor</name>
    <message>
        <source>Delete</source>
        <translation>Удалить</translation>
    </message>
    <message>
        <source>Fill field</source>
        <translation>Заполнять поле</translation>
    </message>
    <message>
        <source>Select field</source>
        <translation>Выберите поле</translation>
    </message>
    <message>
        <source>Configure formula</source>
        <translation>Настроить формулу</translation>
    </message>
</context>
<context>
    <name>UpdateBanner</name>
    <message>
        <source>Later</source>
        <translation>Позже</translation>
    </message>
    <message>
        <source>Update</source>
        <translation>Обновить</translation>
    </message>
    <message>
        <source>New version %1 is available</source>
        <translation>Доступна новая версия %1</translation>
    </message>
</context>
<context>
    <name>builder::BuilderPageState</name>
    <message>
        <source>Updated rows: %1</source>
        <translation>Обновлено строк: %1</translation>
    </message>
    <message>
        <source>Removed references: %1</source>
        <translation>Удалено ссылок: %1</translation>
    </message>
    <message>
        <source>Renamed references: %1</source>
        <translation>Переименовано ссылок: %1</translation>
    </message>
    <message>
        <source>Removed outdated widths: %1</source>
        <translation>Удалено устаревших ширин: %1</translation>
    </message>
    <message>
        <source>Details</source>
        <translation>Подробности</translation>
    </message>
    <message>
        <source>Reference check</source>
        <translation>Проверка ссылок</translation>
    </message>
</context>
<context>
    <name>builder::FormulaTokenCatalog</name>
    <message>
        <source>If</source>
        <translation>Если</translation>
    </message>
    <message>
        <source>Then</source>
        <translation>Тогда</translation>
    </message>
    <message>
        <source>Else</source>
        <translation>Иначе</translation>
    </message>
    <message>
        <source>End</source>
        <translation>Конец</translation>
    </message>
    <message>
        <source>Is null?</source>
        <translation>Пусто?</translation>
    </message>
    <message>
        <source>Is not null?</source>
        <translation>Не пусто?</translation>
    </message>
    <message>
        <source>And</source>
        <translation>И</translation>
    </message>
    <message>
        <source>Or</source>
        <translation>Или</translation>
    </message>
    <message>
        <source>Not</source>
        <translation>Не</translation>
    </message>
    <message>
        <source>Null</source>
        <translation>Пусто</translation>
    </message>
    <message>
        <source>Number</source>
        <translation>Число</translation>
    </message>
    <message>
        <source>Text</source>
        <translation>Текст</translation>
    </message>
    <message>
        <source>Today</source>
        <translation>Сегодня</translation>
    </message>
    <message>
        <source>Year</source>
        <translation>Год</translation>
    </message>
    <message>
        <source>Month</source>
        <translation>Месяц</translation>
    </message>
    <message>
        <source>Day</source>
        <translation>День</translation>
    </message>
    <message>
        <source>Time (HH:MM)</source>
        <translation>Время (ЧЧ:ММ)</translation>
    </message>
    <message>
        <source>Date + modifiers</source>
        <translation>Дата + модификаторы</translation>
    </message>
    <message>
        <source>Date(</source>
        <translation>Дата(</translation>
    </message>
</context>
<context>
    <name>LocalizedTemplateInstallMessages</name>
    <message>
        <source>Template validation failed: </source>
        <translation>Валидация шаблона не пройдена: </translation>
    </message>
    <message>
        <source>Meta/schema validation failed: </source>
        <translation>Проверка meta/schema не пройдена: </translation>
    </message>
</context>
<context>
    <name>LocalizedTemplateCatalogMessages</name>
    <message>
        <source>Server response timeout</source>
        <translation>Таймаут ответа сервера</translation>
    </message>
    <message>
        <source>Login failed</source>
        <translation>Не удалось войти</translation>
    </message>
    <message>
        <source>Fill cloud account settings.</source>
        <translation>Заполните настройки облачной учетной записи.</translation>
    </message>
    <message>
        <source>Fill cloud URL and API key.</source>
        <translation>Заполните адрес облака и API key.</translation>
    </message>
    <message>
        <source>Template delete failed</source>
        <translation>Не удалось удалить шаблон</translation>
    </message>
</context>
<context>
    <name>TemplateCard</name>
    <message>
        <source>Pending moderation</source>
        <translation>На модерации</translation>
    </message>
    <message>
        <source>Draft</source>
        <translation>Черновик</translation>
    </message>
    <message>
        <source>Archived</source>
        <translation>В архиве</translation>
    </message>
    <message>
        <source>Published</source>
        <translation>Опубликован</translation>
    </message>
    <message>
        <source>Version </source>
        <translation>Версия </translation>
    </message>
    <message>
        <source>No description</source>
        <translation>Без описания</translation>
    </message>
    <message>
        <source>Create DB</source>
        <translation>Создать БД</translation>
    </message>
    <message>
        <source>Update structure</source>
        <translation>Обновить структуру</translation>
    </message>
    <message>
        <source>Delete</source>
        <translation>Удалить</translation>
    </message>
</context>
<context>
    <name>TemplateCatalogPage</name>
    <message>
        <source>Template deleted from the server.</source>
        <translation>Шаблон удален с сервера.</translation>
    </message>
    <message>
        <source>First open the database you want to update.</source>
        <translation>Сначала откройте БД, которую нужно обновить.</translation>
    </message>
    <message>
        <source>Current DB</source>
        <translation>Текущая БД</translation>
    </message>
    <message>
        <source>Search templates</source>
        <translation>Поиск шаблонов</translation>
    </message>
    <message>
        <source>Clear search</source>
        <translation>Очистить поиск</translation>
    </message>
    <message>
        <source>Category</source>
        <translation>Категория</translation>
    </message>
    <message>
        <source>Refresh</source>
        <translation>Обновить</translation>
    </message>
    <message>
        <source>No templates found. Check connection and access settings.</source>
        <translation>Шаблоны не найдены. Проверьте подключение и настройки доступа.</translation>
    </message>
    <message>
        <source>All</source>
        <translation>Все</translation>
    </message>
</context>
<context>
    <name>TemplateDbNameDialog</name>
    <message>
        <source>New DB from template</source>
        <translation>Новая БД из шаблона</translation>
    </message>
    <message>
        <source>DB name</source>
        <translation>Название БД</translation>
    </message>
    <message>
        <source>Cancel</source>
        <translation>Отмена</translation>
    </message>
    <message>
        <source>Create</source>
        <translation>Создать</translation>
    </message>
</context>
<context>
    <name>TemplateDeleteDialog</name>
    <message>
        <source>Delete template?</source>
        <translation>Удалить шаблон?</translation>
    </message>
    <message>
        <source>Cancel</source>
        <translation>Отмена</translation>
    </message>
    <message>
        <source>Delete</source>
        <translation>Удалить</translation>
    </message>
    <message>
        <source>Template &quot;%1&quot; will be fully deleted from the server. This action cannot be undone.</source>
        <translation>Шаблон &quot;%1&quot; будет полностью удален с сервера. Это действие нельзя отменить.</translation>
    </message>
</context>
<context>
    <name>TemplateVersionPickerDialog</name>
    <message>
        <source>Template version: </source>
        <translation>Версия шаблона: </translation>
    </message>
    <message>
        <source>No changelog</source>
        <translation>Без changelog</translation>
    </message>
    <message>
        <source>Cancel</source>
        <translation>Отмена</translation>
    </message>
</context>
<context>
    <name>LocalizedTemplateUpdateMessages</name>
    <message>
        <source>This DB belongs to another product.</source>
        <translation>Эта БД относится к другому продукту.</translation>
    </message>
    <message>
        <source>This DB was created from another template.</source>
        <translation>Эта БД создана из другого шаблона.</translation>
    </message>
    <message>
        <source>Selected template version is not newer than the installed DB version.</source>
        <translation>Выбранная версия шаблона не новее установленной в БД.</translation>
    </message>
    <message>
        <source>This template version has no safe update line.</source>
        <translation>Для этой версии шаблона не задана безопасная линия обновления.</translation>
    </message>
    <message>
        <source>Current DB has no template line fingerprint. Use expert mode.</source>
        <translation>Текущая БД не содержит fingerprint линии шаблона. Используйте экспертный режим.</translation>
    </message>
    <message>
        <source>DB structure diverged from the expected template version.</source>
        <translation>Структура БД ушла от ожидаемой версии шаблона.</translation>
    </message>
    <message>
        <source>The same template version is selected. Metadata will be restored over the current DB.</source>
        <translation>Выбрана та же версия шаблона. Будет выполнено восстановление меты поверх текущей БД.</translation>
    </message>
    <message>
        <source>Template family does not match. Expert Override will be allowed only after additional confirmation.</source>
        <translation>Template family не совпадает. Expert Override будет разрешен только после дополнительного подтверждения.</translation>
    </message>
    <message>
        <source>Fingerprint line does not match. Template-owned metadata will be forcibly overwritten.</source>
        <translation>Fingerprint линии не совпадает. Будет выполнена принудительная перезапись template-owned meta.</translation>
    </message>
    <message>
        <source>Expert mode may overwrite manual changes in metadata tables.</source>
        <translation>Экспертный режим может перезаписать ручные изменения в мета-таблицах.</translation>
    </message>
    <message>
        <source>Template was published by an older app version: replaceable metadata payload completeness is not confirmed.</source>
        <translation>Шаблон опубликован старой версией приложения: не подтверждена полнота replaceable meta payload.</translation>
    </message>
    <message>
        <source>The DB has extra tables: </source>
        <translation>В БД есть дополнительные таблицы: </translation>
    </message>
    <message>
        <source>The DB has extra fields: </source>
        <translation>В БД есть дополнительные поля: </translation>
    </message>
    <message>
        <source>. They will be kept.</source>
        <translation>. Они будут сохранены.</translation>
    </message>
    <message>
        <source>Template metadata payload is incomplete. Missing sections: </source>
        <translation>Шаблонный meta payload неполный. Отсутствуют разделы: </translation>
    </message>
    <message>
        <source>Payload contains extra replaceable metadata sections outside manifest: </source>
        <translation>В payload есть лишние replaceable meta разделы вне manifest: </translation>
    </message>
    <message>
        <source>Field %1 type is incompatible with the template.</source>
        <translation>Тип поля %1 несовместим с шаблоном.</translation>
    </message>
    <message>
        <source>Table %1 for entity %2 is missing in the DB and in the template.</source>
        <translation>Таблица %1 для сущности %2 отсутствует в БД и в шаблоне.</translation>
    </message>
    <message>
        <source>Field %1 required by template metadata is missing in the DB.</source>
        <translation>В БД отсутствует поле %1, обязательное для шаблонной меты.</translation>
    </message>
    <message>
        <source>Cannot add required field %1 without default to a non-empty table.</source>
        <translation>Нельзя добавить обязательное поле %1 без default в непустую таблицу.</translation>
    </message>
    <message>
        <source>The update log could not be written: </source>
        <translation>Журнал обновления не удалось записать: </translation>
    </message>
    <message>
        <source>entities: </source>
        <translation>сущности: </translation>
    </message>
    <message>
        <source>fields: </source>
        <translation>поля: </translation>
    </message>
    <message>
        <source>Your own metadata will be kept: </source>
        <translation>Ваши собственные метаданные будут сохранены: </translation>
    </message>
    <message>
        <source>Expert override will replace your own metadata: </source>
        <translation>Экспертный режим заменит ваши собственные метаданные: </translation>
    </message>
    <message>
        <source>Seed rows skipped: %1. This DB has its own records under their keys (%2); they will be kept.</source>
        <translation>Пропущено строк начальных данных: %1. В этой БД есть собственные записи с их ключами (%2); они будут сохранены.</translation>
    </message>
    <message>
        <source>Seed rows skipped: %1. They were changed in this DB after the template wrote them (%2); they will be kept.</source>
        <translation>Пропущено строк начальных данных: %1. Они изменены в этой БД после того, как их записал шаблон (%2); они будут сохранены.</translation>
    </message>
    <message>
        <source>Seed rows skipped: %1. This DB does not record which rows its template wrote (it was installed by an earlier version), so existing records under seed keys will be kept (%2).</source>
        <translation>Пропущено строк начальных данных: %1. Эта БД не хранит сведений о том, какие строки записал её шаблон (она установлена прежней версией), поэтому существующие записи с ключами начальных данных будут сохранены (%2).</translation>
    </message>
</context>
<context>
    <name>TemplateBindDialog</name>
    <message>
        <source>Link this database to the template?</source>
        <translation>Связать эту БД с шаблоном?</translation>
    </message>
    <message>
        <source>Leave unchanged</source>
        <translation>Оставить без изменений</translation>
    </message>
    <message>
        <source>Link to template</source>
        <translation>Связать с шаблоном</translation>
    </message>
    <message>
        <source>Link this database to template %1, version %2, if you will use it to prepare future template versions.</source>
        <translation>Свяжите эту БД с шаблоном %1, версия %2, если будете использовать её для подготовки следующих версий шаблона.</translation>
    </message>
    <message>
        <source>Linking is recommended for a new version so the next release continues from the correct fingerprint.</source>
        <translation>Для новой версии привязка рекомендуется, чтобы следующий релиз продолжил корректную линию fingerprint.</translation>
    </message>
    <message>
        <source>The global version is still a draft awaiting approval.</source>
        <translation>Глобальная версия пока является черновиком и ожидает approve.</translation>
    </message>
</context>
<context>
    <name>TemplatePublishDialog</name>
    <message>
        <source>Publish template</source>
        <translation>Публикация шаблона</translation>
    </message>
    <message>
        <source>New template</source>
        <translation>Новый шаблон</translation>
    </message>
    <message>
        <source>New version</source>
        <translation>Новая версия</translation>
    </message>
    <message>
        <source>Publish mode</source>
        <translation>Режим публикации</translation>
    </message>
    <message>
        <source>Private catalog</source>
        <translation>Личный каталог</translation>
    </message>
    <message>
        <source>Global catalog</source>
        <translation>Глобальный каталог</translation>
    </message>
    <message>
        <source>Catalog</source>
        <translation>Каталог</translation>
    </message>
    <message>
        <source>Template code</source>
        <translation>Код шаблона</translation>
    </message>
    <message>
        <source>Title</source>
        <translation>Название</translation>
    </message>
    <message>
        <source>Version</source>
        <translation>Версия</translation>
    </message>
    <message>
        <source>Minimum app version</source>
        <translation>Минимальная версия приложения</translation>
    </message>
    <message>
        <source>Category</source>
        <translation>Категория</translation>
    </message>
    <message>
        <source>Description</source>
        <translation>Описание</translation>
    </message>
    <message>
        <source>What changed</source>
        <translation>Что изменилось</translation>
    </message>
    <message>
        <source>Cancel</source>
        <translation>Отмена</translation>
    </message>
    <message>
        <source>Publish</source>
        <translation>Опубликовать</translation>
    </message>
    <message>
        <source>Global publishing sends the template to moderation. Until approval, it is visible to administrators for test install and update.</source>
        <translation>Глобальная публикация отправляет шаблон в очередь модерации. До approve он будет виден администратору для тестовой установки и обновления.</translation>
    </message>
    <message>
        <source>The template will be published to the private catalog immediately.</source>
        <translation>В личный каталог шаблон будет опубликован сразу.</translation>
    </message>
</context>
<context>
    <name>TemplatePublisher</name>
    <message>
        <source>The template is too large to publish (%1 MB); the catalog accepts at most %2 MB.</source>
        <translation>Шаблон слишком велик для публикации (%1 МБ); каталог принимает не больше %2 МБ.</translation>
    </message>
    <message>
        <source>Invalid username or password.</source>
        <translation>Неверное имя или пароль.</translation>
    </message>
    <message>
        <source>Global publishing is available only to administrators.</source>
        <translation>Глобальная публикация доступна только администратору.</translation>
    </message>
    <message>
        <source>A template with this code already exists. Choose another code or new version mode.</source>
        <translation>Шаблон с таким кодом уже существует. Выберите другой код или режим новой версии.</translation>
    </message>
    <message>
        <source>Template not found. Check the template code or choose new template mode.</source>
        <translation>Шаблон не найден. Проверьте код шаблона или выберите режим нового шаблона.</translation>
    </message>
    <message>
        <source>This template version is already published.</source>
        <translation>Эта версия шаблона уже опубликована.</translation>
    </message>
    <message>
        <source>Template version must be higher than the previous one.</source>
        <translation>Версия шаблона должна быть выше предыдущей.</translation>
    </message>
    <message>
        <source>Only the template owner or an administrator can publish a new version.</source>
        <translation>Публиковать новую версию может только владелец шаблона или администратор.</translation>
    </message>
    <message>
        <source>Publishing requires a Base view template.</source>
        <translation>Для публикации нужен шаблон представления Base.</translation>
    </message>
    <message>
        <source>The database has no structure to publish.</source>
        <translation>В базе нет структуры для публикации.</translation>
    </message>
    <message>
        <source>Could not build template structure from the current database.</source>
        <translation>Не удалось собрать структуру шаблона из текущей базы.</translation>
    </message>
    <message>
        <source>Template code may contain only Latin letters, digits, &apos;.&apos;, &apos;_&apos; or &apos;-&apos;.</source>
        <translation>Код шаблона должен содержать только латиницу, цифры, &quot;.&quot;, &quot;_&quot; или &quot;-&quot;.</translation>
    </message>
    <message>
        <source>Enter template version.</source>
        <translation>Укажите версию шаблона.</translation>
    </message>
    <message>
        <source>Enter template name.</source>
        <translation>Укажите название шаблона.</translation>
    </message>
    <message>
        <source>Template checksum mismatch. Publish again.</source>
        <translation>Контрольная сумма шаблона не совпала. Повторите публикацию.</translation>
    </message>
    <message>
        <source>Access to template publishing is forbidden.</source>
        <translation>Доступ к публикации шаблонов запрещен.</translation>
    </message>
    <message>
        <source>Could not publish template.</source>
        <translation>Не удалось опубликовать шаблон.</translation>
    </message>
    <message>
        <source>Database is not open.</source>
        <translation>База не открыта.</translation>
    </message>
    <message>
        <source>Template sent to the global catalog as draft.</source>
        <translation>Шаблон отправлен в глобальный каталог как черновик.</translation>
    </message>
    <message>
        <source>Template published to the global catalog.</source>
        <translation>Шаблон опубликован в глобальный каталог.</translation>
    </message>
    <message>
        <source>Template published to the private catalog.</source>
        <translation>Шаблон опубликован в личный каталог.</translation>
    </message>
    <message>
        <source>Database linked to the published template version.</source>
        <translation>БД связана с опубликованной версией шаблона.</translation>
    </message>
    <message>
        <source>Template was published, but the database link could not be updated: </source>
        <translation>Шаблон опубликован, но привязку БД обновить не удалось: </translation>
    </message>
    <message>
        <source>Publishing needs a cloud account: fill in the server address, API key, e-mail and password under Cloud in Settings, then publish again.</source>
        <translation>Для публикации нужна облачная учётная запись: заполните адрес сервера, API ключ, e-mail и пароль в разделе «Облако» настроек и опубликуйте снова.</translation>
    </message>
</context>
<context>
    <name>builder::BuilderCloudEditController</name>
    <message>
        <source>Structure update in progress</source>
        <translation>Идет обновление структуры</translation>
    </message>
    <message>
        <source>Could not determine maintenance status.</source>
        <translation>Не удалось определить статус обслуживания.</translation>
    </message>
    <message>
        <source>Maintenance disabled.</source>
        <translation>Обслуживание выключено.</translation>
    </message>
    <message>
        <source>Maintenance enabled on this device.</source>
        <translation>Обслуживание включено на этом устройстве.</translation>
    </message>
    <message>
        <source>Maintenance enabled on another device</source>
        <translation>Обслуживание включено на другом устройстве</translation>
    </message>
    <message>
        <source>Maintenance enabled</source>
        <translation>Обслуживание включено</translation>
    </message>
    <message>
        <source>Fill cloud settings.</source>
        <translation>Заполните облачные настройки.</translation>
    </message>
    <message>
        <source>Cloud error: </source>
        <translation>Ошибка облака: </translation>
    </message>
    <message>
        <source>Database is not open.</source>
        <translation>База не открыта.</translation>
    </message>
    <message>
        <source>The current DB is not linked to cloud.</source>
        <translation>Текущая БД не привязана к облаку.</translation>
    </message>
    <message>
        <source>Device ID was not received for the cloud DB. Open Cloud and reconnect the account.</source>
        <translation>Для облачной БД не получен Device ID. Откройте Облако и переподключите аккаунт.</translation>
    </message>
    <message>
        <source>Could not get device_id</source>
        <translation>Не удалось получить device_id</translation>
    </message>
    <message>
        <source>Could not acquire maintenance mode</source>
        <translation>Не удалось захватить режим обслуживания</translation>
    </message>
    <message>
        <source>Could not re-enable maintenance mode</source>
        <translation>Не удалось повторно включить режим обслуживания</translation>
    </message>
    <message>
        <source>Maintenance mode enabled.</source>
        <translation>Режим обслуживания включен.</translation>
    </message>
    <message>
        <source>Structure uploaded to cloud, maintenance mode disabled.</source>
        <translation>Структура выгружена в облако, режим обслуживания выключен.</translation>
    </message>
    <message>
        <source>Could not switch maintenance mode: </source>
        <translation>Не удалось переключить режим обслуживания: </translation>
    </message>
</context>
<context>
    <name>GateCloudRequests</name>
    <message>
        <source>Cloud access error. Check connection settings.</source>
        <translation>Ошибка доступа к облаку. Проверьте настройки подключения.</translation>
    </message>
</context>
<context>
    <name>DbGateCloud</name>
    <message>
        <source>), but the local file is no longer the one that was uploaded: the link was not written.</source>
        <translation>), но локальный файл уже не тот, что был выгружен: привязка не записана.</translation>
    </message>
    <message>
        <source>Cloud database</source>
        <translation>Облачная база</translation>
    </message>
    <message>
        <source>This database is already downloading.</source>
        <translation>Загрузка этой БД уже выполняется.</translation>
    </message>
    <message>
        <source>Fill cloud settings.</source>
        <translation>Заполните настройки облака.</translation>
    </message>
    <message>
        <source>Validation failed</source>
        <translation>Валидация не пройдена</translation>
    </message>
    <message>
        <source>This database is already uploading.</source>
        <translation>Выгрузка этой БД уже выполняется.</translation>
    </message>
    <message>
        <source>Cloud DB was created/updated (</source>
        <translation>Облачная БД создана/обновлена (</translation>
    </message>
    <message>
        <source>), but local link was not written: </source>
        <translation>), но локальная привязка не записалась: </translation>
    </message>
    <message>
        <source>. Repeat upload to continue linking without creating a new DB.</source>
        <translation>. Повторите выгрузку, она продолжит привязку без создания новой БД.</translation>
    </message>
    <message>
        <source>Cloud DB deleted. Local &quot;</source>
        <translation>Облачная БД удалена. Локальная &quot;</translation>
    </message>
    <message>
        <source>&quot; was unlinked from cloud.</source>
        <translation>&quot; отвязана от облака.</translation>
    </message>
    <message>
        <source>DB unlinked from cloud. It is now a local database.</source>
        <translation>БД отвязана от облака. Теперь это локальная база.</translation>
    </message>
    <message>
        <source>Download cancelled.</source>
        <translation>Загрузка отменена.</translation>
    </message>
    <message>
        <source>Upload cancelled.</source>
        <translation>Выгрузка отменена.</translation>
    </message>
    <message>
        <source>Cancel came too late: the database was already uploaded; linked.</source>
        <translation>Отмена опоздала: база данных уже выгружена; связь установлена.</translation>
    </message>
    <message>
        <source>The server may still finish this upload. The next upload of this database first looks for it in the cloud list and creates no second copy.</source>
        <translation>Сервер ещё может завершить эту выгрузку. Следующая выгрузка этой БД сначала поищет её в списке облака и не создаст вторую копию.</translation>
    </message>
    <message>
        <source>cloud copy %1</source>
        <translation>облачная копия %1</translation>
    </message>
    <message>
        <source>Upload stopped: the earlier upload of this database may still be in the cloud list.</source>
        <translation>Выгрузка остановлена: прежняя выгрузка этой базы может ещё появиться в облачном списке.</translation>
    </message>
</context>
<context>
    <name>CredentialStoreError</name>
    <message>
        <source>The credential store failed: %1</source>
        <translation>Хранилище учётных данных сообщило об ошибке: %1</translation>
    </message>
    <message>
        <source>No credential store (keyring) is available: no keyring service is running, or it is locked. Start one, such as GNOME Keyring (gnome-keyring-daemon) or KWallet, unlock it and open Settings again. The API key and password are never kept in the clear.</source>
        <translation>Хранилище учётных данных (связка ключей) недоступно: служба связки ключей не запущена или заблокирована. Запустите её, например GNOME Keyring (gnome-keyring-daemon) или KWallet, разблокируйте и снова откройте настройки. API ключ и пароль никогда не хранятся в открытом виде.</translation>
    </message>
    <message>
        <source>The credential store (keyring) refused access. Allow Brelloquin to use the keyring, then open Settings again.</source>
        <translation>Хранилище учётных данных (связка ключей) отказало в доступе. Разрешите Brelloquin пользоваться связкой ключей и снова откройте настройки.</translation>
    </message>
</context>
<context>
    <name>DbGateState</name>
    <message>
        <source>Importing “%1”…</source>
        <translation>Импорт «%1»…</translation>
    </message>
    <message>
        <source>Exporting “%1”…</source>
        <translation>Экспорт «%1»…</translation>
    </message>
    <message>
        <source>Converting “%1”…</source>
        <translation>Преобразование «%1»…</translation>
    </message>
</context>
<context>
    <name>DbGateTransferPanel</name>
    <message>
        <source>Cancelling: %1</source>
        <translation>Отмена: %1</translation>
    </message>
    <message>
        <source>Cancelling the download of “%1”: stopping the transfer…</source>
        <translation>Отмена загрузки «%1»: передача останавливается…</translation>
    </message>
    <message>
        <source>Cancelling the upload of “%1”: it was sent whole, waiting for the server's answer…</source>
        <translation>Отмена выгрузки «%1»: файл уже отправлен целиком, ждём ответа сервера…</translation>
    </message>
    <message>
        <source>Cancelling the upload of “%1”: stopping the transfer…</source>
        <translation>Отмена выгрузки «%1»: передача останавливается…</translation>
    </message>
    <message>
        <source>Uploading “%1” to the cloud…</source>
        <translation>Выгрузка «%1» в облако…</translation>
    </message>
    <message>
        <source>Downloading “%1” from the cloud…</source>
        <translation>Загрузка «%1» из облака…</translation>
    </message>
    <message>
        <source>%1 sent, waiting for the server</source>
        <translation>%1 отправлено, ждём ответа сервера</translation>
    </message>
    <message>
        <source>%1 of %2</source>
        <translation>%1 из %2</translation>
    </message>
    <message>
        <source>Preparing…</source>
        <translation>Подготовка…</translation>
    </message>
    <message>
        <source>Cancel</source>
        <translation>Отмена</translation>
    </message>
    <message>
        <source>%1 sent; the server is slow to answer, still waiting</source>
        <translation>%1 отправлено; сервер отвечает медленно, ждём</translation>
    </message>
    <message>
        <source>The server is slow to answer, still waiting</source>
        <translation>Сервер отвечает медленно, ждём</translation>
    </message>
</context>
<context>
    <name>CloudDumpTooLarge</name>
    <message>
        <source>The cloud database is larger than the account&apos;s storage allows (%1 MB); the download was stopped.</source>
        <translation>Облачная база больше, чем позволяет хранилище аккаунта (%1 МБ); загрузка остановлена.</translation>
    </message>
</context>
<context>
    <name>DbBootstrapper</name>
    <message>
        <source>This database cannot be opened: Brelloquin&apos;s own tables are declared in another shape here (%1).</source>
        <translation>Эту базу нельзя открыть: служебные таблицы Brelloquin объявлены в ней в другом виде (%1).</translation>
    </message>
</context>
<context>
    <name>CloudSyncReplyTooLarge</name>
    <message>
        <source>The server's sync reply is larger than this account's storage allows (%1 MB), so it was not taken.</source>
        <translation>Ответ сервера на синхронизацию больше, чем позволяет хранилище аккаунта (%1 МБ), поэтому он не принят.</translation>
    </message>
    <message>
        <source>A value in the server's sync reply is larger than %1 MB, so the reply was not taken.</source>
        <translation>Значение в ответе сервера на синхронизацию больше %1 МБ, поэтому ответ не принят.</translation>
    </message>
    <message>
        <source>Nothing was lost and the next sync asks again. If this stays, download the database again from the start page, or ask the cloud's administrator to send smaller sync pages.</source>
        <translation>Ничего не потеряно, следующая синхронизация запросит снова. Если так повторяется, загрузите базу заново со стартовой страницы или попросите администратора облака отправлять страницы синхронизации меньше.</translation>
    </message>
</context>
<context>
    <name>QuitWaitOverlay</name>
    <message>
        <source>Closing…</source>
        <translation>Закрытие…</translation>
    </message>
    <message>
        <source>Saving your last edit and handing the open record back to the cloud. The window closes as soon as this is done; a slow cloud may take a few seconds.</source>
        <translation>Сохраняем последнее изменение и возвращаем открытую запись облаку. Окно закроется, как только это будет сделано; медленному облаку может понадобиться несколько секунд.</translation>
    </message>
</context>
</TS>
