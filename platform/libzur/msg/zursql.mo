# zursql.mo - texts of SQLCODEs for sqlaintp_api.
# Format: SQLCODE<TAB>text; &1 .. &9 are the message tokens.
0	The statement completed without error.
20	The bind finished with a warning: &1.
25	The bind list finished; some entries produced warnings.
100	No row was found for FETCH, UPDATE or DELETE, or the query result is empty.
437	The statement was prepared, but its performance may be poor (reason &1).
438	An application raised a warning with the text "&1".
445	The value "&1" was cut to fit.
863	The connection works, but only single-byte characters may be used.
-1	The operation failed: &1 &2.
-31	The file "&1" cannot be opened.
-104	The token "&1" is not expected at this place in the statement.
-117	The number of values does not match the number of columns.
-150	The object "&1" cannot be the target of an insert, update or delete.
-193	A NOT NULL column "&1" needs a default value when it is added to a table with rows.
-203	The column reference "&1" could refer to more than one column.
-204	"&1" is not an object that this database knows.
-206	"&1" does not name a column of any table in the statement.
-302	A host variable value is too long or out of range for its target.
-304	The value "&1" cannot be assigned to the host variable because it is out of range.
-305	A null value cannot be put into host variable &1, because it has no indicator variable.
-313	The number of host variables does not match the number of parameter markers.
-407	A NOT NULL column cannot be set to null: "&1".
-171	The data type, length or value of argument &1 of routine "&2" is not valid.
-405	The numeric literal "&1" is out of range.
-461	A value of type "&1" cannot be cast to the type "&2".
-413	A numeric value overflowed during conversion.
-420	The text "&1" is not a valid number.
-423	Locator &1 does not identify a value.
-440	No routine "&1" of kind "&2" has arguments that fit.
-501	The cursor &1 is not open.
-502	The cursor &1 is already open.
-504	The cursor "&1" is not defined.
-508	The cursor &1 is not positioned on a row.
-510	The table "&1" cannot be changed through this cursor.
-514	The statement of section &1 has not been prepared.
-517	The statement of section &1 cannot be used by a cursor, because it is not a query.
-518	The statement of section &1 cannot be executed, because it has not been prepared.
-530	A foreign key value does not match a parent key.
-545	A row does not satisfy a check constraint.
-551	"&1" does not have the privilege to perform operation "&2" on object "&3".
-552	"&1" does not have the authority to perform operation "&2".
-556	The revoke of "&2" from "&1" on "&3" failed: the privilege is not held.
-607	The operation "&1" is not defined for system objects.
-601	"&1" cannot be created because an object of that name exists already.
-752	The connection cannot be changed while a unit of work is in progress.
-803	A row would duplicate a value of unique index &1 on "&2".
-804	The call parameters are not valid: &1.
-801	A division by zero was attempted.
-802	An arithmetic operation overflowed its result type.
-805	Package "&1" was not found in the database.
-811	A single-row query returned more than one row.
-818	The package "&1" does not match the program: its consistency token differs.
-900	There is no current connection to a database.
-911	The unit of work was rolled back because of a deadlock or timeout. Reason code "&1".
-913	The statement failed because of a deadlock or timeout. Reason code "&1".
-918	The statement cannot run, because the connection was lost.
-923	The connection cannot be made: the database is not available (&1).
-924	A connection error occurred: &1.
-925	COMMIT is not allowed in this environment.
-952	The request was interrupted.
-964	The transaction log of the database is full.
-1001	"&1" is not a valid database or alias name.
-1005	The alias or database "&1" exists already.
-1013	The alias or database "&1" is not in the database directory.
-1014	There is no directory scan open under this handle.
-1024	There is no connection to a database.
-1032	The database manager is not started (&1).
-1035	The database is in use by a maintenance operation.
-1224	The database agent ended the request.
-1390	The environment variable ZUR_INSTANCE does not name an instance.
-1441	The application context is not valid.
-1443	The thread is already attached to an application context.
-1444	The application context is in use by another thread.
-1445	The thread is not attached to an application context.
-1776	The database is a standby and accepts no connections.
-2032	The parameter "&1" is not valid.
-20157	The database is quiesced; only authorized users may connect.
-30080	A communication error happened: &1.
-30081	A communication error was found: &1 &2 &3.
-30108	A communication error was found and the connection was ended: &1.
-904	A resource is not available: &1.
-138	The second or third argument of the SUBSTR function is out of range.
-30082	The security check failed (reason "&1": "&2").
3107	The utility finished, but &1 rows were rejected; the message file "&2" names them.
-2019	The utility's packages are not bound in the collection "&1".
-3002	The system refused a write: &1. The file is "&2".
-3003	The file "&2" cannot be created: &1.
-3301	The IXF file "&1" cannot be read: &2
-3303	A column of the source does not match its target column: &1 into &2.
-3304	A LOB file cannot be read: &1
-3305	A value cannot be exported: &1
-3522	A load with a copy target needs a database that keeps its log files; database "&1" does not.
-270	The function is not supported on this partition: &1.
-444	Routine "&1" (implementation "&2") has no body that the engine can run.
-454	A routine "&1" with the parameter types "&2" exists already.
-456	The specific name "&1" exists already.
-476	The routine "&1" is not unique in its schema; name it by its specific name or its parameter types.
-1092	The user does not hold the authority &1 for this operation.
-1026	The database manager is already active.
-180	The form of the date, time or timestamp string is not valid.
-181	A field of the date, time or timestamp string is out of range.
-404	A string of the INSERT or UPDATE statement is too long for the column "&1".
-406	A number of the INSERT or UPDATE statement is out of range for its column.
-408	The value is not compatible with the type of the column "&1".
-1097	No node "&1" is catalogued in the node directory.
-1427	No instance is attached to the application context.
