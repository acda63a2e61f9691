/* The database's own grants, the demo and test users and the service
   account of the login dialog; the roles and their rights come first from
   roles.sql.

   The service account only reads the user list. */

GRANT USAGE ON GENERATOR G$ID TO PROCEDURE Get_ID;
GRANT USAGE ON EXCEPTION FEHLER_DEFAULT_OBJEKT TO TRIGGER Objekt_BD;

/* The database users and their roles (DBUSER lists them for the login dialog). */
GRANT ROLLE_MEISTER TO MEISTER;
GRANT ROLLE_GESELLE TO GESELLE;
GRANT ROLLE_LAPTOP TO LAPTOP;

/* The service account of the login dialog reads the user list only. */
GRANT SELECT ON DBUSER TO TVLOGIN;

COMMIT;
